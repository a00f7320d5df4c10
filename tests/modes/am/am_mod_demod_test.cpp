// The AM mode: the envelope detector and its DC tracker, the carrier, the audio
// on the carrier's own phase, and our modulator into our demodulator.
#include "modes/am/am_mod_demod.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "modes/mode_signals.h"

namespace vc {
namespace {

using test::dB;
using test::toneSet;

constexpr float c = 0.35355339f;

struct Am : ::testing::Test {
    std::shared_ptr<amModDemod> mode = std::make_shared<amModDemod>(nullptr);

    std::vector<float> receive(const std::vector<complexf>& iq)
    {
        std::vector<float> audio;
        for (std::size_t at = 0; at + 512 <= iq.size(); at += 512) {
            buff<complexf> block(512);
            std::copy_n(iq.begin() + at, 512, block.begin());
            const buff<float> out = mode->demodulate(block);
            audio.insert(audio.end(), out.begin(), out.end());
        }
        return audio;
    }
};

// The tracker starts at 1.0: a steady magnitude of 1 gives 0 throughout; a step
// to 2 then leaves as 0.99^n, n samples after the step.
TEST_F(Am, EnvelopeLessItsTrackedLevel)
{
    buff<complexf> ones(512, complexf(0.6f, 0.8f));
    for (float v : mode->demodulate(ones)) ASSERT_NEAR(v, 0.0f, 1e-7f);
    buff<complexf> twos(64, complexf(1.2f, 1.6f));
    const buff<float> out = mode->demodulate(twos);
    for (std::uint32_t n = 1; n <= 64; ++n) EXPECT_NEAR(out[n - 1], std::pow(0.99, n), 1e-6) << n;
}

TEST_F(Am, CompressionZeroSendsTheBareCarrier)
{
    mode->compression.set(0.0, false);
    const auto iq = test::transmit(*mode, toneSet{{{0.8, 1000.0}}}, 8);
    for (std::size_t n = 6 * 512; n < iq.size(); ++n) {
        ASSERT_NEAR(iq[n].real(), c, 1e-7f) << n;
        ASSERT_NEAR(iq[n].imag(), c, 1e-7f) << n;
    }
}

// The audio moves the carrier along its own 45 degree phase: every sample has
// equal parts, so the envelope is 0.5 + 0.48 Re(audio) and carries no PM. At 80 %
// (mic 0.86) it peaks at 0.9, and through the transceivers' +-4 kHz filters and
// back into the detector the tone comes out clean.
TEST_F(Am, EightyPercentToneLoopsBackCleanly)
{
    const auto iq = test::transmit(*mode, toneSet{{{0.86, 1000.0}}}, 60);
    float peak = 0.0f, trough = 1.0f;
    for (std::size_t n = 8 * 512; n < iq.size(); ++n) {
        ASSERT_EQ(iq[n].real(), iq[n].imag()) << n;
        peak = std::max(peak, std::abs(iq[n]));
        trough = std::min(trough, std::abs(iq[n]));
    }
    EXPECT_NEAR(peak, 0.9f, 0.01f);
    EXPECT_NEAR(trough, 0.1f, 0.01f);

    const auto sent = test::bandPass(iq, -4000.0f, 4000.0f);
    const auto audio = receive(test::bandPass(sent, -4000.0f, 4000.0f));
    const double sinad = test::sinadDb(audio, 1000.0, 16384, 8192);
    EXPECT_GE(sinad, 40.0);
    RecordProperty("sinad_db", std::to_string(sinad));
    // The envelope swings by 0.4 either side; the DC tracker passes 1 kHz at -0.1 dB.
    EXPECT_NEAR(dB(test::realToneAmplitude(audio, 1000.0, 16384, 8192) / 0.4), 0.0, 0.3);
}

TEST_F(Am, NonFiniteCompressionCountsAsOne)
{
    auto odd = std::make_shared<amModDemod>(nullptr);
    odd->compression.set(std::numeric_limits<double>::infinity(), false);
    const toneSet mic{{{0.5, 1000.0}}};
    EXPECT_EQ(test::transmit(*odd, mic, 12), test::transmit(*mode, mic, 12));
}

TEST_F(Am, TransmitEdgesDoNotReachTheMode)
{
    auto moved = std::make_shared<amModDemod>(nullptr);
    moved->setTxFilter(-2800, -300);
    const toneSet mic{{{0.5, 1000.0}}};
    const auto a = test::transmit(*mode, mic, 12);
    const auto b = test::transmit(*moved, mic, 12);
    EXPECT_EQ(a, b);
}

TEST_F(Am, OtherBlockLengthsAreRefusedWithSilence)
{
    for (const std::uint32_t n : {0u, 511u, 513u}) {
        buff<complexf> out(n, complexf(5.0f, 5.0f));
        mode->modulate(buff<complexf>(n, complexf(0.3f, 0.3f)), out);
        for (const complexf& z : out) ASSERT_EQ(z, complexf(0.0f, 0.0f)) << n;
    }
}

} // namespace
} // namespace vc
