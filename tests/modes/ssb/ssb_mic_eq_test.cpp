// The SSB microphone filter follows the Wireless equaliser curve while UseMicEQ
// is set, and is the plain band-pass while it is clear.
#include "modes/ssb/ssb_mod_demod.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "core/audio/wireless.h"
#include "frame/runtime/engine.h"
#include "modes/mode_signals.h"

namespace vc {
namespace {

using test::dB;
using test::toneSet;

// Runs `body` on the Wireless strand and waits for it.
void onStrand(const std::shared_ptr<Wireless>& w, std::function<void()> body)
{
    std::atomic<bool> done{false};
    w->queueSeq(setItem(
        [&] {
            body();
            done = true;
        },
        "test"));
    while (!done) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Amplitude of the +1 kHz tone in each block of `blocks` more transmit blocks.
std::vector<double> blockLevels(ssbModDemod& mode, const toneSet& mic, std::uint64_t& sample, int blocks)
{
    std::vector<double> levels;
    for (int b = 0; b < blocks; ++b, sample += 512) {
        buff<complexf> out(512);
        mode.modulate(test::micBlock(mic, sample), out);
        const std::vector<complexf> block(out.begin(), out.end());
        levels.push_back(test::toneAmplitude(block, 1000.0, 0, 512));
    }
    return levels;
}

TEST(SsbMicEq, ACurveOfTwoRaisesTheToneBy6dBOnlyWithUseMicEQ)
{
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_DEFAULT_SERVER", "vc_ssb_mic_eq_none", 1);
    initEngine((::testing::TempDir() + "vc-ssb-mic-eq.log").c_str(), 0);
    auto wireless = std::make_shared<Wireless>(makePrivateStrand());
    ASSERT_EQ(getWireless(), wireless);
    onStrand(wireless, [&] { wireless->Init(""); });

    auto equalised = std::make_shared<ssbModDemod>(nullptr);
    auto plain = std::make_shared<ssbModDemod>(nullptr);
    plain->UseMicEQ.set(false, false);
    const toneSet mic{{{0.25, 1000.0}}};
    std::uint64_t a = 0, b = 0;
    const double flatEqualised = blockLevels(*equalised, mic, a, 12).back();
    const double flatPlain = blockLevels(*plain, mic, b, 12).back();
    EXPECT_NEAR(dB(flatEqualised / 0.235), 0.0, 0.05) << "a flat curve is no change";
    EXPECT_NEAR(dB(flatPlain / 0.235), 0.0, 0.05);

    onStrand(wireless, [&] {
        for (const auto& line : wireless->DefaultMicEQ.items()) line->outp.set(2.0, false);
    });
    const auto raised = blockLevels(*equalised, mic, a, 8);
    const auto unchanged = blockLevels(*plain, mic, b, 8);
    // From the fourth block on the clip filter's history holds only the new curve.
    for (std::size_t i = 3; i < raised.size(); ++i) {
        EXPECT_NEAR(dB(raised[i] / flatEqualised), 6.02, 0.1) << i;
        EXPECT_NEAR(dB(unchanged[i] / flatPlain), 0.0, 0.01) << i;
    }
}

} // namespace
} // namespace vc
