// The SSB mode: receive as the real part behind the transceiver's one-sided
// filter; transmit levels, sideband suppression, edges, limiting, silence and
// refused blocks, measured from our own modulator's output.
#include "modes/ssb/ssb_mod_demod.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/fft/fft.h"
#include "modes/mode_signals.h"

namespace vc {
namespace {

using test::dB;
using test::toneAmplitude;
using test::toneSet;

struct Ssb : ::testing::Test {
    std::shared_ptr<ssbModDemod> mode = std::make_shared<ssbModDemod>(nullptr);
};

// A complex tone at vfo + f passes the transceiver's 300..2700 Hz filter and
// leaves the mode as a real tone of its amplitude at |f|; at vfo - f it does not.
TEST_F(Ssb, ReceiveKeepsTheFilteredSideOnly)
{
    constexpr double a = 0.3;
    const auto tone = [](double f) {
        std::vector<complexf> iq(48 * 512);
        for (std::size_t n = 0; n < iq.size(); ++n) {
            const double x = 2.0 * std::numbers::pi * f * double(n) / 48000.0;
            iq[n] = complexf(float(a * std::cos(x)), float(a * std::sin(x)));
        }
        return iq;
    };
    const auto receive = [&](double f) {
        const std::vector<complexf> filtered = test::bandPass(tone(f), 300.0f, 2700.0f);
        std::vector<float> audio;
        for (std::size_t at = 0; at < filtered.size(); at += 512) {
            buff<complexf> block(512);
            std::copy_n(filtered.begin() + at, 512, block.begin());
            const buff<float> out = mode->demodulate(block);
            EXPECT_EQ(out.size(), 512u);
            audio.insert(audio.end(), out.begin(), out.end());
        }
        return test::realToneAmplitude(audio, 1000.0, 8192, 16384);
    };
    EXPECT_NEAR(dB(receive(1000.0) / a), 0.0, 0.1);
    EXPECT_LE(dB(receive(-1000.0) / a), -80.0);
}

// Mic 0.5 at 1 kHz: 0.25 of it at +1 kHz after the band filter, x 2 before the
// clipper (the meter's |z|^2 is 0.25) and x 0.94 from the limiter.
TEST_F(Ssb, ToneLeavesAtTheLimiterLevelOnTheUpperSide)
{
    const auto iq = test::transmit(*mode, toneSet{{{0.5, 1000.0}}}, 40);
    EXPECT_NEAR(dB(toneAmplitude(iq, 1000.0, 8192, 8192) / 0.47), 0.0, 0.05);
    EXPECT_LE(dB(toneAmplitude(iq, -1000.0, 8192, 8192) / 0.47), -100.0);
    EXPECT_NEAR(mode->OpLevel.get(), 0.25f, 0.005f);
}

struct EdgeCase {
    const char* name;
    std::int32_t low, high;
    double wanted, unwanted; // Hz of the tone that must pass and of the one that must not
    std::vector<std::pair<double, double>> mic;
};

TEST_F(Ssb, TransmitEdgesMoveBothFilters)
{
    const EdgeCase cases[] = {
        {"lower sideband", -2800, -300, -1000.0, 1000.0, {{0.5, 1000.0}}},
        {"upper, 200 Hz is below the 400 Hz edge", 300, 2800, 1000.0, 200.0, {{0.25, 1000.0}, {0.25, 200.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = std::make_shared<ssbModDemod>(nullptr);
        m->setTxFilter(c.low, c.high);
        const auto iq = test::transmit(*m, toneSet{c.mic}, 40);
        const double wanted = toneAmplitude(iq, c.wanted, 8192, 8192);
        EXPECT_GT(wanted, 0.1);
        EXPECT_LE(dB(toneAmplitude(iq, c.unwanted, 8192, 8192) / wanted), -100.0);
    }
}

// Power of the windowed spectrum on either side of 0 Hz (beyond 100 Hz).
std::pair<double, double> sidePowers(const std::vector<complexf>& iq, std::size_t from)
{
    constexpr std::uint32_t n = 8192;
    buff<complexf> x(n);
    const double a[4] = {0.35875, 0.48829, 0.14128, 0.01168};
    for (std::uint32_t i = 0; i < n; ++i) {
        const double t = 2.0 * std::numbers::pi * (i + 0.5) / n;
        x[i] = iq[from + i] * float(a[0] - a[1] * std::cos(t) + a[2] * std::cos(2 * t) - a[3] * std::cos(3 * t));
    }
    const buff<complexf> s = fft(x);
    double upper = 0.0, lower = 0.0;
    for (std::uint32_t k = 1; k < n; ++k) {
        const double f = (k < n / 2 ? double(k) : double(k) - n) * 48000.0 / n;
        if (f > 100.0) upper += std::norm(s[k]);
        if (f < -100.0) lower += std::norm(s[k]);
    }
    return {upper, lower};
}

// Two tones driven 8 times into the clipper: the limiter holds every sample to
// 0.94, and behind the transceiver's filter the other side stays 90 dB down.
TEST_F(Ssb, OverdrivenTwoTonesStayOneSidedAndLimited)
{
    mode->setTxFilter(300, 2800);
    mode->compression.set(8.0, false);
    const auto iq = test::transmit(*mode, toneSet{{{0.25, 700.0}, {0.25, 1900.0}}}, 40);
    float peak = 0.0f;
    for (const complexf& z : iq) peak = std::max(peak, std::abs(z));
    EXPECT_LE(peak, 0.94f + 1e-6f);
    EXPECT_GT(peak, 0.8f);
    const auto filtered = test::bandPass(iq, 300.0f, 2800.0f);
    const auto [upper, lower] = sidePowers(filtered, 8192);
    const double opposite = 10.0 * std::log10(lower / upper);
    EXPECT_LE(opposite, -90.0);
    RecordProperty("opposite_side_db", std::to_string(opposite));
}

TEST_F(Ssb, CompressionZeroSilencesWithinThreeBlocks)
{
    const toneSet mic{{{0.5, 1000.0}}};
    test::transmit(*mode, mic, 20);
    mode->compression.set(0.0, false);
    std::vector<float> peaks;
    for (int b = 0; b < 40; ++b) {
        buff<complexf> out(512);
        mode->modulate(test::micBlock(mic, 20 * 512 + b * 512), out);
        float p = 0.0f;
        for (const complexf& z : out) p = std::max(p, std::abs(z));
        peaks.push_back(p);
    }
    EXPECT_GT(peaks[0], 0.0f) << "the filters' history is still leaving";
    // The fourth block's first three samples are the limiter's look-ahead
    // into the clip filter's last rounding; from the fifth on, exact zeros.
    EXPECT_LE(peaks[3], 1e-6f);
    for (std::size_t b = 4; b < peaks.size(); ++b) EXPECT_EQ(peaks[b], 0.0f) << b;
    EXPECT_EQ(mode->OpLevel.get(), 0.0f) << "the last report covers silent blocks only";
}

// A NaN compression is the default 1: the tone goes on at its level and no NaN
// reaches the filters' history.
TEST_F(Ssb, NonFiniteCompressionCountsAsOne)
{
    mode->compression.set(std::numeric_limits<double>::quiet_NaN(), false);
    const auto iq = test::transmit(*mode, toneSet{{{0.5, 1000.0}}}, 24);
    EXPECT_NEAR(dB(toneAmplitude(iq, 1000.0, 4096, 8192) / 0.47), 0.0, 0.05);
}

// Blocks other than 512 samples: nothing read or written past the limiter's
// line, the output zeroed, the chain left as it was.
TEST_F(Ssb, OtherBlockLengthsAreRefusedWithSilence)
{
    for (const std::uint32_t n : {0u, 100u, 511u, 513u, 1024u}) {
        SCOPED_TRACE(n);
        buff<complexf> mic(n, complexf(0.3f, 0.3f));
        buff<complexf> out(n, complexf(5.0f, 5.0f));
        mode->modulate(mic, out);
        for (const complexf& z : out) ASSERT_EQ(z, complexf(0.0f, 0.0f));
    }
    buff<complexf> out(512, complexf(5.0f, 5.0f));
    mode->modulate(buff<complexf>(512, complexf(0.0f, 0.0f)), buff<complexf>(256));
    mode->modulate(buff<complexf>(512, complexf(0.0f, 0.0f)), out);
    for (const complexf& z : out) ASSERT_EQ(z, complexf(0.0f, 0.0f));
}

} // namespace
} // namespace vc
