// The display spectrum through the receive chain: a tone radio's blocks reach
// the front end as newSpectrum lines at the tone's bin and level, at the rates,
// zooms, speeds and throttle the display asks for.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/radio/proxy_mod_demod.h"
#include "dsp/buffer/array_handle.h"
#include "radio_harness.h"
#include "support/tone_radio.h"

namespace vc {
namespace {

struct Line {
    std::vector<float> values;
    double low;
    double high;
    int rate;
};
std::vector<Line>* received = nullptr;

void onSpectrum(arrayHandle* h, double low, double high, int rate)
{
    const buff<float> b = arrayBuff<float>(h);
    if (received) received->push_back({std::vector<float>(b.begin(), b.end()), low, high, rate});
    delete h;
}

double dB(float log10Power) { return 10.0 * log10Power; }

std::size_t peakBin(const std::vector<float>& v, std::size_t end = 2048)
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < end; ++i)
        if (v[i] > v[best]) best = i;
    return best;
}

// The receive chain's tone scenario: receiver at 14 MHz, a tone of 0.1 at
// 14.003 MHz, a started transceiver at 14.001 MHz with an unbound proxy mode,
// its spectrum bound and in the foreground.
struct RxSpectrum : ::testing::Test {
    test::ParkedEngine engine;
    std::vector<Line> lines;
    std::shared_ptr<test::ToneRadio> radio;
    std::shared_ptr<vtrx> v;

    RxSpectrum() { received = &lines; }
    ~RxSpectrum() override
    {
        engine.updates();
        engine.pool.runRenderUpdates();
        received = nullptr;
    }

    void build(std::int32_t rate, bool bind = true)
    {
        radio = std::make_shared<test::ToneRadio>(engine.ownStrand(), 14003000, 0.1f, rate, 14000000);
        radio->packet = static_cast<std::int32_t>(rxBlockSize(rate));
        radio->addVtrx(14001000, 0, 0);
        engine.settle(radio);
        v = radio->vtrxs().back();
        v->setModulation(std::make_shared<proxyModDemod>(engine.global));
        v->start();
        v->foregroundDisplay.requestSet(true);
        if (bind) v->newSpectrum.bind(&onSpectrum);
        engine.settle(radio);
    }
    // Blocks of the receiver's block size; returns the lines they brought.
    std::size_t feed(int blocks)
    {
        const std::size_t before = lines.size();
        for (int i = 0; i < blocks; ++i) {
            radio->feedOnce();
            engine.settle(radio);
            engine.updates();
            engine.pool.runRenderUpdates();
        }
        return lines.size() - before;
    }
};

TEST_F(RxSpectrum, ToneScenarioDrawsTheToneAtItsBinAndLevel)
{
    build(48000);
    // 512-sample blocks: a line per 2048 samples.
    for (int block = 1; block <= 12; ++block) EXPECT_EQ(feed(1), block % 4 == 0 ? 1u : 0u) << block;
    ASSERT_EQ(lines.size(), 3u);
    for (const Line& line : lines) {
        ASSERT_EQ(line.values.size(), 2048u);
        EXPECT_EQ(line.low, 14001000.0 - 24000.0);
        EXPECT_EQ(line.high, 14001000.0 + 24000.0);
        EXPECT_EQ(line.rate, 48000);
        // 14.003 MHz on a line from 13.977 MHz in bins of 23.4375 Hz.
        EXPECT_EQ(peakBin(line.values), 1110u);
        EXPECT_NEAR(dB(line.values[1110]), -10.0, 0.05);
        // The receiver's band ends at 14.024 MHz, bin 2005: nothing is known above.
        for (std::size_t i = 2006; i < 2048; ++i) ASSERT_EQ(line.values[i], std::log10(1e-20f)) << i;
        EXPECT_NE(line.values[2005], std::log10(1e-20f));
    }
}

TEST_F(RxSpectrum, SpeedTwoDrawsALineEvery512Samples)
{
    build(48000);
    v->waterfallSpeed.requestSet(2);
    EXPECT_EQ(feed(4), 1u);
    for (int block = 0; block < 8; ++block) EXPECT_EQ(feed(1), 1u);
    EXPECT_NEAR(dB(lines.back().values[1110]), -10.0, 0.05);
}

TEST_F(RxSpectrum, ZoomEightAt192kSpans24kHzThroughTheSpectrumMixer)
{
    build(192000);
    // The display centred on the receiver: the tone is 3000 Hz right, 256 bins of 11.72 Hz.
    v->specOffset.requestSet(-1000);
    v->specZoom.requestSet(8.0);
    engine.settle(radio);
    // The receiver's first block is 512 samples, then 2048: a decimated frame
    // after 16384, then, overlapped four times (zoom 8 in the foreground), one
    // per 4096.
    EXPECT_EQ(feed(8), 0u);
    EXPECT_EQ(feed(1), 1u);
    EXPECT_EQ(feed(20), 10u);
    EXPECT_EQ(v->spectrumMixer().decimation(), 8);
    const Line& line = lines.back();
    EXPECT_EQ(line.high - line.low, 24000.0);
    EXPECT_EQ(line.low, 14000000.0 - 12000.0);
    EXPECT_EQ(line.rate, 192000);
    EXPECT_EQ(peakBin(line.values), 1024u + 256u);
    EXPECT_NEAR(dB(line.values[1280]), -10.0, 0.1);
}

TEST_F(RxSpectrum, AZoomOfAHundredAt48kIsLimitedToSixtyFour)
{
    build(48000);
    v->specZoom.requestSet(100.0);
    engine.settle(radio);
    EXPECT_EQ(feed(256), 1u);
    EXPECT_EQ(lines.back().high - lines.back().low, 750.0);
    EXPECT_EQ(v->spectrumMixer().decimation(), 64);
}

TEST_F(RxSpectrum, At2MsPerSecondALineIsTheMeanOfEightFrames)
{
    build(2000000);
    // After the receiver's first block of 512, 32768-sample blocks of 16 frames: two lines each.
    EXPECT_EQ(feed(1), 0u);
    EXPECT_EQ(feed(3), 6u);
    EXPECT_EQ(lines.back().high - lines.back().low, 2000000.0);
    EXPECT_EQ(v->spectrumFill(), 512);
}

TEST_F(RxSpectrum, ZoomHalfFillsTheOuterBinsFromTheWideBand)
{
    build(48000);
    // The ADC's 2048 real samples: a cosine of 0.1 at bin 877 of 16 kHz, 14.032 MHz.
    radio->widebandBuffer = buff<float>(2048);
    for (std::uint32_t i = 0; i < 2048; ++i)
        radio->widebandBuffer[i] = 0.1f * static_cast<float>(std::cos(2.0 * 3.14159265358979 * 877.0 * i / 2048.0));
    radio->nyquistFrequency = 16384000.0;
    v->specOffset.requestSet(-1000);
    v->specZoom.requestSet(0.5);
    engine.settle(radio);
    ASSERT_EQ(feed(4), 1u);
    const Line& line = lines.back();
    EXPECT_EQ(line.low, 14000000.0 - 48000.0);
    EXPECT_EQ(line.high, 14000000.0 + 48000.0);
    // The receiver's band in bins 512 ... 1536, its tone at +3000 Hz in bin 1088.
    EXPECT_EQ(peakBin(line.values, 1537), 1088u);
    EXPECT_NEAR(dB(line.values[1088]), -10.0, 0.05);
    // 14.032 MHz and up is display bin 1707 on.
    for (std::size_t i = 1707; i < 2048; ++i) ASSERT_NEAR(dB(line.values[i]), -10.0, 0.5) << i;

    // With Nyquist at 14 MHz, the upper outer bins lie above it.
    radio->nyquistFrequency = 14000000.0;
    ASSERT_EQ(feed(4), 1u);
    for (std::size_t i = 1537; i < 2048; ++i) ASSERT_EQ(lines.back().values[i], std::log10(1e-20f)) << i;
}

TEST_F(RxSpectrum, InTheBackgroundBlocksAreSkippedUntil458Ms)
{
    build(48000);
    v->foregroundDisplay.requestSet(false);
    engine.settle(radio);
    std::vector<int> lineBlocks;
    for (int block = 1; block <= 150; ++block) {
        if (feed(1) != 0) lineBlocks.push_back(block);
        // Each block counts 10 ms: the 46th reaches 460 ms and starts a frame.
        if (block <= 45) {
            EXPECT_EQ(v->spectrumFill(), 0) << block;
        }
        if (block == 46) {
            EXPECT_EQ(v->spectrumFill(), 512);
        }
    }
    // Four blocks fill a frame, then 45 more are skipped: a line every 49 blocks (523 ms).
    EXPECT_EQ(lineBlocks, (std::vector<int>{49, 98, 147}));
}

TEST_F(RxSpectrum, ABlockBelowTheModeRateStillDrawsItsSpectrum)
{
    build(24000);
    EXPECT_EQ(feed(4), 1u);
    EXPECT_FALSE(v->bandwidthSufficient.get());
    EXPECT_EQ(lines.back().high - lines.back().low, 24000.0);
}

TEST_F(RxSpectrum, NothingIsComputedWhileTheSpectrumIsUnbound)
{
    build(48000, false);
    feed(3);
    EXPECT_EQ(v->spectrumFill(), 0);
    v->newSpectrum.bind(&onSpectrum);
    feed(3);
    EXPECT_EQ(v->spectrumFill(), 3 * 512);
    // A new zoom restarts the frame.
    v->specZoom.requestSet(2.0);
    engine.settle(radio);
    EXPECT_EQ(v->spectrumFill(), 0);
}

} // namespace
} // namespace vc
