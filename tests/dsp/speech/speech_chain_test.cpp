// The speech chain's two halves: the gain lands between them where the meter
// reads it, the clipper holds the unit circle, and a moved chain carries on
// exactly where the original was.
#include "dsp/speech/speech_chain.h"

#include <cmath>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace vc {
namespace {

static_assert(!std::is_copy_constructible_v<speechChain>, "a copy would share the filters' blocks");
static_assert(std::is_move_constructible_v<speechChain>);

// The phase runs on from block * 512 + i, so consecutive block numbers join into one unbroken
// cosine.
buff<complexf> tone(std::uint32_t block, double a, double f)
{
    buff<complexf> b(512);
    for (std::uint32_t i = 0; i < 512; ++i) {
        const auto v = float(0.70710678 * a * std::cos(2.0 * 3.141592653589793 * f * double(block * 512 + i) / 48000.0));
        // Equal parts of 0.7071 a give a peak magnitude of a, split evenly between +f and -f: 0.25
        // each for a = 0.5.
        b[i] = complexf(v, v);
    }
    return b;
}

std::vector<complexf> run(speechChain& chain, std::uint32_t block, float gain)
{
    chain.shape(tone(block, 0.5, 1000.0), gain);
    buff<complexf> out(512);
    // EXPECT, because ASSERT returns void and cannot be used in a function with a result.
    EXPECT_TRUE(chain.finish(out));
    return {out.begin(), out.end()};
}

TEST(SpeechChain, GainBeforeTheClipperAndTheUnitCircle)
{
    speechChain chain(300.0f, 2800.0f, 0.94f);
    float shapedPeak = 0.0f, outPeak = 0.0f;
    for (std::uint32_t b = 0; b < 12; ++b) {
        const buff<complexf>& shaped = chain.shape(tone(b, 0.5, 1000.0), 10.0f);
        // The first 2048 samples are left out of the shaped peak while the filter settles; the
        // output peak below counts from the first block.
        if (b >= 4)
            for (const complexf& z : shaped) shapedPeak = std::max(shapedPeak, std::abs(z));
        buff<complexf> out(512);
        ASSERT_TRUE(chain.finish(out));
        for (const complexf& z : out) outPeak = std::max(outPeak, std::abs(z));
    }
    EXPECT_NEAR(shapedPeak, 2.5f, 0.01f) << "0.25 of the tone on the upper side, x 10";
    EXPECT_LE(outPeak, 0.94f + 1e-6f);
    // One sample short of the 512 block: shape answers with an empty buffer and finish with false.
    EXPECT_TRUE(chain.shape(buff<complexf>(511), 1.0f).empty());
    EXPECT_FALSE(chain.finish(buff<complexf>(511)));
}

TEST(SpeechChain, AMovedChainCarriesOn)
{
    speechChain original(300.0f, 2800.0f, 0.97f);
    speechChain twin(300.0f, 2800.0f, 0.97f);
    for (std::uint32_t b = 0; b < 3; ++b) {
        run(original, b, 1.5f);
        run(twin, b, 1.5f);
    }
    speechChain moved(std::move(original));
    // Exact equality, so filter history lost in the move would show against the twin.
    for (std::uint32_t b = 3; b < 6; ++b) EXPECT_EQ(run(moved, b, 1.5f), run(twin, b, 1.5f)) << b;
    moved.reset();
    // Gain 0 silences what shape passes on, so a nonzero sample could only be state that outlived
    // the reset.
    for (const complexf& z : run(moved, 0, 0.0f)) ASSERT_EQ(z, complexf(0.0f, 0.0f));
}

} // namespace
} // namespace vc
