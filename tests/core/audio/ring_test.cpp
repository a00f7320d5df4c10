// The audio ring: warm-up, clock matching, jumps, balance, pause skipping and
// the CW sidetone, driven with simulated time.
#include "core/audio/audio_ring.h"
#include "fake_audio_provider.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace vc {
namespace {

using test::simulatedClock;
using test::simulatedNs;

buff<float> block(std::uint32_t n, float value)
{
    return buff<float>(n, value);
}

bool anySound(const std::vector<float>& v)
{
    for (float x : v)
        if (x != 0.0f) return true;
    return false;
}

// Renders `frames` frames now (simulated time unchanged).
std::vector<float> render(audioIO& io, int frames, int channels = 2, double deviceTime = 0, bool mix = false)
{
    std::vector<float> out(static_cast<std::size_t>(frames * channels), 0.0f);
    io.render(out.data(), frames, deviceTime, mix, channels);
    return out;
}

__extension__ typedef __int128 wideInt;

TEST(AudioClock, SampleCountStaysExactForLongUptimes)
{
    for (std::int64_t ns : {std::int64_t{0}, std::int64_t{999'999'999}, std::int64_t{1'000'000'000},
                            std::int64_t{200'000'000'000'123}, std::int64_t{9'000'000'000'000'000'007}}) {
        const auto exact = static_cast<std::int64_t>(static_cast<wideInt>(ns) * 48000 / 1'000'000'000);
        EXPECT_EQ(samples48k(ns), exact) << ns;
    }
    EXPECT_EQ(packAudioStamp(1'000'000'000, 7), (48000u & 0xFFFF) << 16 | 7);
}

// Plays one writer against one device in simulated time: the writer delivers
// `blockFrames` every blockFrames / 48000 s of the monotonic clock, the device
// takes `callbackFrames` every callbackFrames / (48000 × (1 + skew)) s.
struct session {
    audioIO io{simulatedClock};
    bool useResampler = true;
    double skew = 0;
    int blockFrames = 512;
    int callbackFrames = 256;
    double t = 0;        // simulated seconds
    double nextWrite = 0;
    double nominalWrite = 0;
    double nextRender = 0;
    double deviceTime = 0;
    double tonePhase = 0;
    std::uint32_t jitter = 12345;
    // Observations.
    int writes = 0;
    int firstAudibleWrite = -1;
    std::vector<float> out;
    session() { simulatedNs = 1'000'000'000; }

    double jitterSeconds()
    {
        jitter = jitter * 1664525u + 1013904223u;
        return (static_cast<double>(jitter >> 8) / (1 << 24) - 0.5) * 0.004; // ±2 ms, like a busy strand
    }

    template <class OnWrite, class OnRender>
    void run(double seconds, OnWrite onWrite, OnRender onRender)
    {
        const double end = t + seconds;
        out.assign(static_cast<std::size_t>(callbackFrames) * 2, 0.0f);
        while (t < end) {
            if (nextWrite <= nextRender) {
                t = nextWrite;
                simulatedNs = 1'000'000'000 + static_cast<std::int64_t>(t * 1e9);
                buff<float> b(static_cast<std::uint32_t>(blockFrames));
                for (auto& x : b) {
                    x = static_cast<float>(0.5 * std::sin(tonePhase));
                    tonePhase += 2 * std::numbers::pi * 1000.0 / 48000.0;
                }
                io.write(b, useResampler, false, 0.5f);
                ++writes;
                onWrite();
                // The strand runs late by a varying amount, but the blocks
                // come at the writer's clock on average.
                nominalWrite += blockFrames / 48000.0;
                const double due = nominalWrite + jitterSeconds();
                nextWrite = due > t ? due : t;
            } else {
                t = nextRender;
                simulatedNs = 1'000'000'000 + static_cast<std::int64_t>(t * 1e9);
                deviceTime += callbackFrames / 48000.0;
                io.render(out.data(), callbackFrames, deviceTime, false, 2);
                if (firstAudibleWrite < 0 && anySound(out)) firstAudibleWrite = writes;
                onRender(out);
                nextRender += callbackFrames / (48000.0 * (1 + skew));
            }
        }
    }
};

// A ring whose reader has stamped at position 0 with the clock stopped, after
// its warm-up writes: the next write finds the writer exactly at the reader.
std::unique_ptr<audioIO> warmRing(bool useResampler, float value = 0.5f, float balance = 0.5f, int channels = 2)
{
    simulatedNs = 5'000'000'000;
    auto io = std::make_unique<audioIO>(simulatedClock);
    io->setChannels(channels);
    render(*io, 65536, channels);
    for (int i = 0; i < audioIO::warmUpBlocks + (useResampler ? 1 : 0); ++i)
        io->write(block(512, value), useResampler, false, balance);
    return io;
}

struct warmUpCase {
    bool useResampler;
    int silentWrites;
};

class RingWarmUp : public ::testing::TestWithParam<warmUpCase> {};

// After each write the whole ring is played: the first writes leave it silent.
TEST_P(RingWarmUp, FirstBlocksAreDropped)
{
    simulatedNs = 5'000'000'000;
    audioIO io(simulatedClock);
    render(io, 65536);
    for (int i = 0; i < GetParam().silentWrites; ++i) {
        io.write(block(512, 0.25f), GetParam().useResampler, false, 0.5f);
        ASSERT_FALSE(anySound(render(io, 65536))) << "write " << i + 1;
    }
    io.write(block(512, 0.25f), GetParam().useResampler, false, 0.5f);
    EXPECT_TRUE(anySound(render(io, 65536)));
}

INSTANTIATE_TEST_SUITE_P(Cases, RingWarmUp, ::testing::Values(warmUpCase{false, 32}, warmUpCase{true, 33}));

// With a device already running during the warm-up, the resampling writer
// starts at position 0 behind the reader and is heard after its fourth
// underrun in a row, when it jumps; without the resampler it jumps at once.
TEST(Ring, WarmUpAgainstARunningDevice)
{
    for (bool useResampler : {false, true}) {
        session s;
        s.useResampler = useResampler;
        int audibleAfter = -1;
        s.run(1.0, [] {}, [&](const std::vector<float>& out) {
            if (audibleAfter < 0 && anySound(out)) audibleAfter = s.writes;
        });
        const int firstHeard = useResampler ? 33 + 4 : 33;
        EXPECT_GE(audibleAfter, firstHeard) << useResampler;
        EXPECT_LE(audibleAfter, firstHeard + 1) << useResampler;
    }
}

TEST(Ring, WithoutResamplerTheRatioIsOneAndWrongPositionsJump)
{
    auto io = warmRing(false);
    io->write(block(512, 0.25f), false, false, 0.5f);
    EXPECT_EQ(io->ratio(), 1.0);
    // The first check jumps to reader + target; the first block gives 511 frames.
    EXPECT_EQ(static_cast<std::uint16_t>(io->writePosition() - io->readPosition()), 512 + 511);
    render(*io, 4096); // the reader overtakes the writer
    io->write(block(512, 0.25f), false, false, 0.5f);
    EXPECT_LT(io->lastFill(), 0);
    EXPECT_EQ(io->ratio(), 1.0);
    EXPECT_EQ(static_cast<std::uint16_t>(io->writePosition() - io->readPosition()),
              static_cast<std::uint16_t>(io->targetLatency()) + 512);
    // A writer too far ahead jumps back as well.
    for (int i = 0; i < 40; ++i) io->write(block(512, 0.25f), false, false, 0.5f);
    EXPECT_LE(static_cast<std::uint16_t>(io->writePosition() - io->readPosition()), 16384 + 512);
}

// A writer that keeps falling behind raises the target by a ninth each time and
// jumps ahead on the fourth underrun in a row.
TEST(Ring, UnderrunsRaiseTargetAndTheFourthJumps)
{
    auto io = warmRing(true);
    io->write(block(512, 0.25f), true, false, 0.5f);
    ASSERT_EQ(io->underruns(), 0);
    ASSERT_EQ(io->targetLatency(), 512.0);

    const double expected[] = {568.888889, 632.098765, 702.331962, 780.368846, 867.076496};
    for (int k = 0; k < 5; ++k) {
        const std::uint16_t before = io->writePosition();
        render(*io, 2048); // the reader overtakes the writer
        io->write(block(512, 0.25f), true, false, 0.5f);
        EXPECT_NEAR(io->targetLatency(), expected[k], 1e-5) << k;
        EXPECT_EQ(io->underruns(), k + 1);
        const auto lead = static_cast<std::uint16_t>(io->writePosition() - io->readPosition());
        if (k < 3) {
            EXPECT_LT(static_cast<std::uint16_t>(io->writePosition() - before), 520) << "no jump on underrun " << k + 1;
        } else {
            EXPECT_GE(lead, static_cast<int>(expected[k]) + 500) << "jump on underrun " << k + 1;
            EXPECT_LT(lead, static_cast<int>(expected[k]) + 520);
        }
    }
    // A write at a good position clears the count; the target stays.
    render(*io, 256);
    io->write(block(512, 0.25f), true, false, 0.5f);
    EXPECT_EQ(io->underruns(), 0);
    EXPECT_NEAR(io->targetLatency(), expected[4], 1e-5);
}

TEST(Ring, TargetLatencyStopsGrowingAt8192)
{
    auto io = warmRing(true);
    for (int k = 0; k < 60; ++k) {
        render(*io, 12000);
        io->write(block(512, 0.25f), true, false, 0.5f);
    }
    EXPECT_GE(io->targetLatency(), 8192.0);
    EXPECT_LT(io->targetLatency(), 8192.0 * 10 / 9);
}

struct balanceCase {
    float balance;
    float left;
    float right;
};

class RingBalance : public ::testing::TestWithParam<balanceCase> {};

TEST_P(RingBalance, MonoOnStereoDevice)
{
    auto io = warmRing(false, 0.5f, GetParam().balance);
    io->write(block(512, 0.5f), false, false, GetParam().balance);
    const auto out = render(*io, 2048);
    // The block sits at reader + 512 after the jump; frame 1000 is inside it.
    EXPECT_FLOAT_EQ(out[2 * 1000], 0.5f * GetParam().left);
    EXPECT_FLOAT_EQ(out[2 * 1000 + 1], 0.5f * GetParam().right);
}

INSTANTIATE_TEST_SUITE_P(Cases, RingBalance,
                         ::testing::Values(balanceCase{0.0f, 1.0f, 0.0f}, balanceCase{0.25f, 1.0f, 0.5f},
                                           balanceCase{0.5f, 1.0f, 1.0f}, balanceCase{0.75f, 0.5f, 1.0f},
                                           balanceCase{1.0f, 0.0f, 1.0f}));

TEST(Ring, StereoBlocksOnStereoAndMonoDevices)
{
    simulatedNs = 5'000'000'000;
    buff<float> stereo(1024);
    for (std::uint32_t i = 0; i < 512; ++i) {
        stereo[2 * i] = 0.2f;
        stereo[2 * i + 1] = 0.6f;
    }
    auto two = warmRing(false);
    two->write(stereo, false, true, 0.5f);
    auto out = render(*two, 2048);
    EXPECT_FLOAT_EQ(out[2 * 1000], 0.2f);
    EXPECT_FLOAT_EQ(out[2 * 1000 + 1], 0.6f);

    auto one = warmRing(false, 0.5f, 0.5f, 1);
    one->write(stereo, false, true, 0.5f);
    out = render(*one, 2048, 1);
    EXPECT_FLOAT_EQ(out[1000], 0.4f);
}

TEST(Ring, ReadsClearTheRing)
{
    auto io = warmRing(false);
    io->write(block(512, 0.5f), false, false, 0.5f);
    EXPECT_TRUE(anySound(render(*io, 65536)));
    EXPECT_FALSE(anySound(render(*io, 65536)));
}

TEST(Ring, MixAddsToTheBuffer)
{
    auto io = warmRing(false);
    io->write(block(512, 0.5f), false, false, 0.5f);
    std::vector<float> out(4096, 0.25f);
    io->render(out.data(), 2048, 0, true, 2);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[2000], 0.75f);
}

struct pauseCase {
    double buffersBetween; // device time between two callbacks, in buffers
    int skippedBuffers;
};

class RingPause : public ::testing::TestWithParam<pauseCase> {};

TEST_P(RingPause, SkipsWhatTheDeviceMissed)
{
    simulatedNs = 5'000'000'000;
    audioIO io(simulatedClock);
    const int frames = 256;
    render(io, frames, 2, 100.0);
    render(io, frames, 2, 100.0 + frames / 48000.0);
    const std::uint16_t before = io.readPosition();
    render(io, frames, 2, 100.0 + frames / 48000.0 * (1 + GetParam().buffersBetween));
    EXPECT_EQ(static_cast<std::uint16_t>(io.readPosition() - before), (GetParam().skippedBuffers + 1) * frames);
}

INSTANTIATE_TEST_SUITE_P(Cases, RingPause,
                         ::testing::Values(pauseCase{1, 0}, pauseCase{2.5, 0}, pauseCase{3, 2}, pauseCase{10, 9}));

TEST(Ring, FirstCallbackHasNoGapAndZeroTimeIsIgnored)
{
    simulatedNs = 5'000'000'000;
    audioIO io(simulatedClock);
    render(io, 256, 2, 12345.0); // a device clock far from 0
    EXPECT_EQ(io.readPosition(), 256);
    render(io, 256, 2, 0.0);
    render(io, 256, 2, 0.0);
    EXPECT_EQ(io.readPosition(), 768);
    // Times the library could not measure are ignored as 0 is, and do not spoil the next gap.
    render(io, 256, 2, std::numeric_limits<double>::infinity());
    render(io, 256, 2, std::numeric_limits<double>::quiet_NaN());
    render(io, 256, 2, 12345.0 + 256 / 48000.0);
    EXPECT_EQ(io.readPosition(), 1536);
}

TEST(Sidetone, StepFor650HzAt48k) { EXPECT_NEAR(cwSidetone::phaseStep(650), 0.0850848, 1e-7); }

// The oscillator phase after k samples: a float accumulator of the 650 Hz step,
// wrapped by 2π, as the generator keeps it.
float tonePhaseAfter(int k)
{
    const float step = cwSidetone::phaseStep(650);
    float phase = 0.0f;
    for (int i = 0; i < k; ++i) {
        phase += step;
        if (phase > 6.2831855f) phase -= 6.2831855f;
    }
    return phase;
}

double raisedCosine(int k) { return k < 255 ? 0.5 * std::cos(std::numbers::pi * (255 - k) / 255) + 0.5 : 1.0; }

TEST(Sidetone, KeyDownRisesOverTheEdgeAndKeyUpFalls)
{
    simulatedNs = 5'000'000'000;
    audioIO io(simulatedClock);
    io.sidetone().setLevel(0.5f);
    io.sidetone().setKey(true);
    const auto down = render(io, 1024, 2);
    for (int k = 0; k < 1024; ++k) {
        ASSERT_NEAR(down[2 * k], std::sin(tonePhaseAfter(k)) * raisedCosine(k) * 0.5 * 0.99, 1e-6) << k;
        ASSERT_EQ(down[2 * k], down[2 * k + 1]);
    }
    // Full amplitude (0.99 × level) is reached only once the 255-sample edge has run.
    double peakEdge = 0, peakAfter = 0;
    for (int k = 0; k < 200; ++k) peakEdge = std::max(peakEdge, std::fabs(double(down[2 * k])));
    for (int k = 255; k < 1024; ++k) peakAfter = std::max(peakAfter, std::fabs(double(down[2 * k])));
    EXPECT_LT(peakEdge, 0.99 * 0.5 * 0.95);
    EXPECT_NEAR(peakAfter, 0.99 * 0.5, 1e-3);

    io.sidetone().setKey(false);
    const auto up = render(io, 512, 2);
    for (int k = 0; k < 255; ++k)
        ASSERT_NEAR(up[2 * k], std::sin(tonePhaseAfter(1024 + k)) * (1 - raisedCosine(k)) * 0.5 * 0.99, 1e-6) << k;
    for (int k = 255; k < 512; ++k) ASSERT_EQ(up[2 * k], 0.0f) << k;
}

TEST(Sidetone, RadioKeyAlsoSoundsAndLevelZeroIsSilentButEdgesRun)
{
    simulatedNs = 5'000'000'000;
    audioIO io(simulatedClock);
    io.sidetone().setRadioKey(true);
    EXPECT_TRUE(anySound(render(io, 300)));

    audioIO quiet(simulatedClock);
    quiet.sidetone().setLevel(0.0f);
    quiet.sidetone().setKey(true);
    EXPECT_FALSE(anySound(render(quiet, 100)));
    EXPECT_EQ(quiet.sidetone().edgePosition(), 100);
    render(quiet, 200);
    EXPECT_EQ(quiet.sidetone().edgePosition(), 255);
}

TEST(Sidetone, KeyChangeDuringAnEdgeRestartsIt)
{
    simulatedNs = 5'000'000'000;
    audioIO io(simulatedClock);
    io.sidetone().setKey(true);
    render(io, 100);
    io.sidetone().setKey(false);
    render(io, 10);
    EXPECT_EQ(io.sidetone().edgePosition(), 10);
}

// Ten minutes of a writer against a device whose clock runs 0.2 % fast or slow:
// the rate control follows the skew within its clamp, the fill stays bounded
// and, once settled, the device never runs dry and the writer never jumps.
class RingSoak : public ::testing::TestWithParam<double> {};

TEST_P(RingSoak, TenMinutesOfClockSkew)
{
    session s;
    s.skew = GetParam();
    int minFill = 1 << 30, maxFill = -(1 << 30), late = 0, silentCallbacks = 0;
    double ratioSum = 0;
    int ratioCount = 0;
    s.run(60.0, [] {}, [](const std::vector<float>&) {});
    const double settledTarget = s.io.targetLatency();
    s.run(540.0,
          [&] {
              minFill = std::min(minFill, s.io.lastFill());
              maxFill = std::max(maxFill, s.io.lastFill());
              if (s.io.lastFill() < 0) ++late;
              if (s.t > 540.0) {
                  ratioSum += s.io.ratio();
                  ++ratioCount;
              }
          },
          [&](const std::vector<float>& out) {
              if (!anySound(out)) ++silentCallbacks;
          });
    EXPECT_EQ(late, 0);
    EXPECT_EQ(silentCallbacks, 0);
    EXPECT_GT(minFill, 0);
    EXPECT_LT(maxFill, 16384);
    EXPECT_EQ(s.io.targetLatency(), settledTarget);
    // Over the last minute the writer runs at the device's rate.
    EXPECT_NEAR(ratioSum / ratioCount, 1 + GetParam(), 2e-4);
    std::printf("skew %+.3f: target %.1f, fill %d..%d, ratio %.5f\n", GetParam(), s.io.targetLatency(), minFill,
                maxFill, ratioSum / ratioCount);
}

INSTANTIATE_TEST_SUITE_P(Skews, RingSoak, ::testing::Values(0.002, -0.002, 0.0));

} // namespace
} // namespace vc
