// Narrow-band FM: the rate the deviation asks for, the transmit envelope,
// deviation and CTCSS, and our modulator through the transceivers' +-8 kHz
// filters into our demodulator.
#include "modes/fm/fm_mod_demod.h"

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

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::shared_ptr<fmModDemod> narrowMode(double deviation = 5000.0)
{
    auto m = std::make_shared<fmModDemod>(nullptr);
    m->deviation.set(deviation, false);
    return m;
}

// Instantaneous frequency in Hz of each sample against the one before.
std::vector<double> frequencies(const std::vector<complexf>& iq)
{
    std::vector<double> f;
    for (std::size_t n = 1; n < iq.size(); ++n)
        f.push_back(std::arg(std::complex<double>(iq[n]) * std::conj(std::complex<double>(iq[n - 1]))) * 48000.0 /
                    (2.0 * std::numbers::pi));
    return f;
}

double peakDeviation(const std::vector<complexf>& iq, std::size_t from)
{
    const auto f = frequencies(iq);
    double p = 0.0;
    for (std::size_t n = from; n < f.size(); ++n) p = std::max(p, std::abs(f[n]));
    return p;
}

std::vector<float> receive(fmModDemod& mode, const std::vector<complexf>& iq, std::uint32_t blockSize = 512)
{
    std::vector<float> audio;
    for (std::size_t at = 0; at + blockSize <= iq.size(); at += blockSize) {
        buff<complexf> block(blockSize);
        std::copy_n(iq.begin() + at, blockSize, block.begin());
        const buff<float> out = mode.demodulate(block);
        audio.insert(audio.end(), out.begin(), out.end());
    }
    return audio;
}

// Transmit through the transceivers' filters and back.
std::vector<float> loopBack(const toneSet& mic, int blocks, double ctcss = 0.0)
{
    auto tx = narrowMode();
    tx->CTCSS.set(ctcss, false);
    auto rx = narrowMode();
    const auto iq = test::bandPass(test::bandPass(test::transmit(*tx, mic, blocks), -8000.0f, 8000.0f), -8000.0f, 8000.0f);
    return receive(*rx, iq);
}

TEST(FmRate, DeviationPicksTheRate)
{
    const struct {
        double deviation;
        std::int32_t rate;
    } cases[] = {{5000.0, 48000}, {11999.0, 48000}, {12000.0, 384000}, {75000.0, 384000}, {nan, 384000},
                 {std::numeric_limits<double>::infinity(), 384000}};
    for (const auto& c : cases) EXPECT_EQ(narrowMode(c.deviation)->sampleRate(), c.rate) << c.deviation;
}

TEST(FmTransmit, ConstantEnvelopeAndPeakDeviation)
{
    auto mode = narrowMode();
    const auto iq = test::transmit(*mode, toneSet{{{0.1, 1000.0}}}, 40);
    for (const complexf& z : iq) ASSERT_NEAR(std::abs(z), 0.99f, 1e-6f);
    // 0.97 x a x (f / 300) x deviation: the limiter's level, the pre-emphasis at 1 kHz.
    const double expected = 0.97 * 0.1 * (1000.0 / 300.0) * 5000.0;
    EXPECT_NEAR(peakDeviation(iq, 8 * 512), expected, 0.01 * expected);
    EXPECT_NEAR(expected, 1617.0, 1.0);
}

// CTCSS 88.5 Hz at 0.1: 425 Hz of deviation with the voice at 0.85, and the
// receiver's 300 Hz edge keeps the tone 60 dB under the voice.
TEST(FmTransmit, CtcssToneAndVoiceShare)
{
    auto silent = narrowMode();
    silent->CTCSS.set(88.5, false);
    const auto tone = test::transmit(*silent, toneSet{}, 40);
    EXPECT_NEAR(peakDeviation(tone, 512), 425.0, 0.01 * 425.0);
    const auto f = frequencies(tone);
    const std::vector<float> deviation(f.begin(), f.end());
    EXPECT_NEAR(test::realToneAmplitude(deviation, 88.5, 4000, 16384), 425.0, 4.0);

    auto voice = narrowMode();
    voice->CTCSS.set(88.5, false);
    const auto both = frequencies(test::transmit(*voice, toneSet{{{0.1, 1000.0}}}, 40));
    const std::vector<float> shared(both.begin(), both.end());
    EXPECT_NEAR(test::realToneAmplitude(shared, 1000.0, 4000, 16384), 0.85 * 1617.0, 0.01 * 1617.0);

    const auto audio = loopBack(toneSet{{{0.1, 1000.0}}}, 60, 88.5);
    EXPECT_LE(dB(test::realToneAmplitude(audio, 88.5, 8192, 16384) / test::realToneAmplitude(audio, 1000.0, 8192, 16384)),
              -60.0);
}

TEST(FmTransmit, NonFiniteValuesCountAsDefaults)
{
    auto mode = narrowMode(5000.0);
    mode->CTCSS.set(nan, false);
    mode->compression.set(nan, false);
    auto reference = narrowMode(5000.0);
    const toneSet mic{{{0.1, 1000.0}}};
    const auto a = test::transmit(*mode, mic, 12);
    EXPECT_EQ(a, test::transmit(*reference, mic, 12)) << "NaN CTCSS is off, NaN compression is 1";

    // A NaN deviation is 75000 and leaves no NaN in the phase for later blocks.
    mode->deviation.set(nan, false);
    const auto wide = test::transmit(*mode, mic, 4);
    mode->deviation.set(5000.0, false);
    for (const complexf& z : test::transmit(*mode, mic, 4)) ASSERT_NEAR(std::abs(z), 0.99f, 1e-6f);
    for (const complexf& z : wide) ASSERT_NEAR(std::abs(z), 0.99f, 1e-6f);
}

TEST(FmTransmit, OtherBlockLengthsAreRefusedWithSilence)
{
    auto mode = narrowMode();
    for (const std::uint32_t n : {0u, 100u, 513u}) {
        buff<complexf> out(n, complexf(5.0f, 5.0f));
        mode->modulate(buff<complexf>(n, complexf(0.3f, 0.3f)), out);
        for (const complexf& z : out) ASSERT_EQ(z, complexf(0.0f, 0.0f)) << n;
    }
}

// Audio level across the voice band: 0.97 a from 500 to 2700 Hz, -1 dB at 400 Hz.
TEST(FmLoopBack, AudioLevelAcrossTheBand)
{
    const struct {
        double f;
        double db;
        double tolerance;
    } cases[] = {{400.0, -1.0, 0.5}, {500.0, 0.0, 0.3}, {1000.0, 0.0, 0.3}, {2000.0, 0.0, 0.3}, {2700.0, 0.0, 0.3}};
    for (const auto& c : cases) {
        const auto audio = loopBack(toneSet{{{0.1, c.f}}}, 60);
        const double level = dB(test::realToneAmplitude(audio, c.f, 8192, 16384) / (0.97 * 0.1));
        EXPECT_NEAR(level, c.db, c.tolerance) << c.f;
        RecordProperty("level_db_" + std::to_string(int(c.f)), std::to_string(level));
    }
}

TEST(FmLoopBack, SinadAt1kHz)
{
    const auto audio = loopBack(toneSet{{{0.1, 1000.0}}}, 60);
    const double sinad = test::sinadDb(audio, 1000.0, 8192, 16384);
    EXPECT_GE(sinad, 45.0);
    RecordProperty("sinad_db", std::to_string(sinad));
}

// Receive takes blocks of any length through its 512-sample partition: the
// audio is the same stream whatever the blocks, tails of 1 to 3 samples included.
TEST(FmReceive, AnyBlockLengthGivesTheSameAudio)
{
    auto tx = narrowMode();
    const auto iq = test::bandPass(test::transmit(*tx, toneSet{{{0.1, 1000.0}}}, 24), -8000.0f, 8000.0f);
    auto whole = narrowMode();
    const auto reference = receive(*whole, iq);
    for (const std::uint32_t size : {1u, 3u, 126u, 509u, 1024u}) {
        auto mode = narrowMode();
        auto audio = receive(*mode, iq, size);
        const std::size_t done = (iq.size() / size) * size;
        ASSERT_EQ(audio.size(), done / 512 * 512) << size;
        for (std::size_t n = 0; n < audio.size(); ++n) ASSERT_EQ(audio[n], reference[n]) << size << " at " << n;
    }
}

} // namespace
} // namespace vc
