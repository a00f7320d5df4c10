// The mode base (silent mode, transmit level meter, owner link) and the proxy
// mode that hands blocks to the front end.
#include "core/radio/mod_demod.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "core/radio/proxy_mod_demod.h"
#include "dsp/buffer/array_handle.h"
#include "radio_harness.h"

namespace vc {
namespace {

// Checks the plain mode and the proxy mode by calling them directly on the test thread, so a
// result can be read as soon as the call returns. Samples go in as complex blocks and come back
// either as real audio from demodulate() or in the caller's buffer passed to modulate(). The
// proxy's callbacks are free functions that receive array handles, and what the receive callback
// saw is kept in a file-level list that the test must clear before using it.
struct Modes : ::testing::Test {
    test::ParkedEngine engine;
    std::shared_ptr<modDemod> base = std::make_shared<modDemod>(engine.global);
    std::shared_ptr<proxyModDemod> proxy = std::make_shared<proxyModDemod>(engine.global);
};

TEST_F(Modes, TheBaseIsSilent)
{
    EXPECT_TRUE(base->demodulate(buff<complexf>(512, complexf(1.0f, 1.0f))).empty());
    // The prefilled 3+4i tells an untouched output from one that modulate() had cleared to zero.
    buff<complexf> out(512, complexf(3.0f, 4.0f));
    base->modulate(buff<complexf>(512, complexf(0.5f, 0.5f)), out);
    EXPECT_EQ(out[100], complexf(3.0f, 4.0f));
    EXPECT_EQ(base->sampleRate(), 48000);
    EXPECT_EQ(base->rxFreq.get(), 0);
    EXPECT_DOUBLE_EQ(base->rnnoiseSquelch.get(), 80.0);
    EXPECT_EQ(base->txTailSamples, 512);
    EXPECT_TRUE(base->useTxFilter);
    EXPECT_TRUE(base->transmits);
    EXPECT_FALSE(base->minimumPhaseRx);
    EXPECT_EQ(base->owner(), nullptr);
}

// Blocks of 512 samples at |z|² = `level`.
struct MeterCase {
    const char* name;
    int blocks;
    float level;
    float published; // 0: nothing published yet
};

TEST_F(Modes, TheMeterPublishesEvery9600Samples)
{
    const MeterCase cases[] = {
        {"18 blocks are 9216 samples: not enough", 18, 0.25f, 0.0f},
        {"19 blocks publish the peak", 19, 0.25f, 0.25f},
        {"full scale exactly is not clipping", 19, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sample count carries over between calls, so a fresh mode per case keeps an
        // unfinished count such as 9216 out of the next one.
        auto mode = std::make_shared<modDemod>(engine.global);
        const float a = std::sqrt(c.level);
        for (int b = 0; b < c.blocks; ++b) mode->measureTxLevel(buff<complexf>(512, complexf(a, 0.0f)));
        EXPECT_FLOAT_EQ(mode->OpLevel.get(), c.published);
    }

    // 10000 samples with 500 above full scale, in one block: 1 + 500/10000.
    auto mode = std::make_shared<modDemod>(engine.global);
    buff<complexf> block(10000, complexf(0.5f, 0.0f));
    for (int i = 0; i < 500; ++i) block[i * 20] = complexf(2.0f, 0.0f);
    mode->measureTxLevel(block);
    EXPECT_FLOAT_EQ(mode->OpLevel.get(), 1.05f);

    // The counts start again after a report.
    mode->measureTxLevel(buff<complexf>(9600, complexf(0.1f, 0.0f)));
    // 0.1² is 0.01. With the old counts kept, 500 clipped samples out of 19600 would still push
    // the level above 1.
    EXPECT_FLOAT_EQ(mode->OpLevel.get(), 0.01f);
}

std::vector<buff<complexf>> seen;
void overwriteRealParts(arrayHandle* h)
{
    // The array shares its samples with the engine, so writing here changes what demodulate() goes
    // on to use. The callback owns the handle and deletes it, while the entry in `seen` still
    // refers to the same samples.
    auto b = arrayBuff<complexf>(h);
    for (auto& z : b) z = complexf(7.0f, z.imag());
    seen.push_back(b);
    delete h;
}
void fillTransmit(arrayHandle* mic, arrayHandle* out)
{
    auto m = arrayBuff<complexf>(mic);
    auto o = arrayBuff<complexf>(out);
    // The loop is bounded by the output alone, so the microphone block must be at least as long.
    for (std::uint32_t i = 0; i < o.size(); ++i) o[i] = m[i] * 2.0f;
    delete mic;
    delete out;
}

TEST_F(Modes, AProxyWithoutCallbacksPassesTheRealPartAndLeavesTransmitAlone)
{
    buff<complexf> iq(512);
    // The imaginary part is -1 throughout, so mixing it into the audio would show at once.
    for (std::uint32_t i = 0; i < iq.size(); ++i) iq[i] = complexf(static_cast<float>(i), -1.0f);
    const auto audio = proxy->demodulate(iq);
    ASSERT_EQ(audio.size(), 512u);
    for (std::uint32_t i = 0; i < audio.size(); ++i) ASSERT_EQ(audio[i], static_cast<float>(i));
    buff<complexf> out(512, complexf(9.0f, 9.0f));
    proxy->modulate(buff<complexf>(512, complexf(0.5f, 0.5f)), out);
    EXPECT_EQ(out[0], complexf(9.0f, 9.0f));
}

TEST_F(Modes, TheProxyCallbacksWorkOnTheEnginesOwnSamples)
{
    seen.clear();
    proxy->rxChunk.bind(&overwriteRealParts);
    proxy->getTxChunk.bind(&fillTransmit);
    buff<complexf> iq(512, complexf(1.0f, 2.0f));
    const auto audio = proxy->demodulate(iq);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].data(), iq.data()); // shared, not copied
    EXPECT_EQ(audio[0], 7.0f);
    EXPECT_EQ(audio[511], 7.0f);

    buff<complexf> mic(512, complexf(0.25f, 0.25f));
    buff<complexf> out(512, complexf(0.0f, 0.0f));
    proxy->modulate(mic, out);
    EXPECT_EQ(out[3], complexf(0.5f, 0.5f));
}

TEST_F(Modes, TheOwnerLinkNeverOutlivesTheTransceiver)
{
    auto v = std::make_shared<vtrx>(engine.global);
    base->setOwner(v);
    EXPECT_EQ(base->owner(), v);
    base->releaseOwner(nullptr); // someone else: kept
    EXPECT_EQ(base->owner(), v);
    // Dropping the last shared pointer empties the link, which shows that the mode does not keep
    // its transceiver alive.
    v.reset();
    EXPECT_EQ(base->owner(), nullptr);
    base->setOwnerPtt(true); // no owner: nothing to do
}

} // namespace
} // namespace vc
