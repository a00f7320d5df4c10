// The mixer and half-band cascade: the oscillator's phase and magnitude over long
// runs and across call boundaries, the stage list, and the alias rejection of the
// whole cascade measured on its output.
#include "dsp/mixer/mixer_decimator.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace vc {
namespace {

using cd = std::complex<double>;

buff<complexf> ones(std::uint32_t n) { return buff<complexf>(n, 1.0f, 0.0f); }

buff<complexf> noise(std::uint32_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<float> d(0.0f, 1.0f);
    buff<complexf> b(n);
    for (auto& v : b) v = {d(gen), d(gen)};
    return b;
}

// Runs `in` through `m` in the given pieces and returns everything written.
std::vector<complexf> runSplit(mixerDecimator& m, double w, const buff<complexf>& in, std::int32_t D,
                               const std::vector<std::uint32_t>& pieces)
{
    std::vector<complexf> all;
    std::uint32_t at = 0;
    std::size_t k = 0;
    while (at < in.size()) {
        const std::uint32_t n = std::min(pieces[k++ % pieces.size()], in.size() - at);
        buff<complexf> out(n / D + 1);
        const std::int32_t got = m.process(w, in.slice(at, n), out, D);
        EXPECT_EQ(got, static_cast<std::int32_t>(n / D));
        all.insert(all.end(), out.begin(), out.begin() + got);
        at += n;
    }
    return all;
}

TEST(MixerOscillator, QuarterTurnPerSampleAcrossBlocksAndCalls)
{
    mixerDecimator m;
    const complexf expected[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    // Pieces that cross the 1024-sample blocks, end mid-group and restart on odd phases.
    const auto out = runSplit(m, std::numbers::pi / 2, ones(5000), 1, {1000, 1024, 3, 2049, 7});
    ASSERT_EQ(out.size(), 5000u);
    for (std::size_t n = 0; n < out.size(); ++n) {
        ASSERT_NEAR(out[n].real(), expected[n % 4].real(), 1e-5) << n;
        ASSERT_NEAR(out[n].imag(), expected[n % 4].imag(), 1e-5) << n;
    }
}

TEST(MixerOscillator, BlockBoundariesOnlyMatterOffTheRenormalisingGrid)
{
    const buff<complexf> in = noise(8192 + 5, 1);
    const double w = 0.7316;
    for (std::int32_t D : {1, 2, 8}) {
        mixerDecimator whole;
        const auto reference = runSplit(whole, w, in, D, {in.size()});

        mixerDecimator gridded;
        EXPECT_EQ(runSplit(gridded, w, in, D, {1024, 3072, 2048}), reference) << "D " << D;

        // A split off the grid; with D > 1 every piece stays a multiple of D, as a
        // piece of odd count at a stage drops its last sample.
        mixerDecimator ragged;
        const auto other = runSplit(ragged, w, in, D,
                                    D == 1 ? std::vector<std::uint32_t>{333, 1, 1500, 64}
                                           : std::vector<std::uint32_t>{328, 8, 1504, 64});
        ASSERT_EQ(other.size(), reference.size());
        for (std::size_t n = 0; n < other.size(); ++n) {
            ASSERT_LT(std::abs(other[n] - reference[n]), 1e-5f * (1.0f + std::abs(reference[n]))) << D << " " << n;
        }
    }
}

TEST(MixerOscillator, UnitMagnitudeAndExactPhaseOverAHundredMillionSamples)
{
    mixerDecimator m;
    const double w = 2.0 * std::numbers::pi * 1234.567 / 48000.0;
    const std::uint32_t block = 1 << 16;
    const buff<complexf> in = ones(block);
    buff<complexf> out(block);
    const std::uint64_t total = 100'000'000;
    double worstMagnitude = 0.0;
    double worstPhase = 0.0;
    for (std::uint64_t done = 0; done < total; done += block) {
        m.process(w, in, out, 1);
        for (std::uint32_t i = 0; i < block; i += 97) {
            worstMagnitude = std::max(worstMagnitude, std::abs(std::abs(cd(out[i])) - 1.0));
            const double angle = std::fmod(w * static_cast<double>(done + i), 2.0 * std::numbers::pi);
            worstPhase = std::max(worstPhase, std::abs(std::arg(cd(out[i]) * std::polar(1.0, -angle))));
        }
    }
    EXPECT_LT(worstMagnitude, 1e-4);
    // The double re-advance keeps the phase to the float recurrence's error over one block.
    EXPECT_LT(worstPhase, 1e-4);
}

TEST(MixerStages, ListPerDecimationAndRebuildOnChange)
{
    struct row {
        std::int32_t D;
        std::vector<std::uint32_t> taps; // stage 0 first
    };
    for (const row& r : {row{1, {}}, row{2, {39}}, row{4, {39, 19}}, row{8, {39, 19, 11}}, row{64, {39, 19, 11, 11, 11, 11}}}) {
        mixerDecimator m;
        ASSERT_TRUE(m.configure(r.D));
        ASSERT_EQ(m.stageCount(), r.taps.size()) << r.D;
        for (std::uint32_t i = 0; i < m.stageCount(); ++i) EXPECT_EQ(m.stageTaps(i), r.taps[i]) << r.D;
    }

    mixerDecimator m;
    buff<complexf> out(512);
    EXPECT_EQ(m.process(0.0, noise(4096, 2), out, 8), 512);
    EXPECT_EQ(m.stageCount(), 3u);

    // D 4 -> 8 starts the new list from silence: with w = 0 (phasor untouched)
    // the output equals a fresh mixer's bit for bit.
    mixerDecimator changed;
    buff<complexf> scratch(1024);
    changed.process(0.0, noise(4096, 3), scratch, 4);
    const buff<complexf> in = noise(4096, 4);
    buff<complexf> a(512), b(512);
    changed.process(0.0, in, a, 8);
    mixerDecimator fresh;
    fresh.process(0.0, in, b, 8);
    EXPECT_EQ(std::vector<complexf>(a.begin(), a.end()), std::vector<complexf>(b.begin(), b.end()));

    // The phasor survives the rebuild.
    mixerDecimator turning;
    turning.process(0.3, ones(1001), scratch, 1);
    const complexf before = turning.phasor();
    turning.configure(16);
    EXPECT_EQ(turning.phasor(), before);
}

TEST(MixerStages, CountsAndRefusals)
{
    mixerDecimator m;
    buff<complexf> out(600, 7.0f, 7.0f);
    EXPECT_EQ(m.process(0.1, noise(1001, 5), out, 2), 500);

    test::LogCapture log;
    for (std::int32_t D : {0, -4, 3, 5, 6, 7, 12}) {
        buff<complexf> guard(4096, 7.0f, 7.0f);
        EXPECT_EQ(m.process(0.1, noise(4096, 6), guard, D), 0) << D;
        for (const complexf& v : guard) ASSERT_EQ(v, complexf(7.0f, 7.0f)) << D;
    }
    EXPECT_EQ(log.count("mixerDecimator refuses decimation 12"), 1);

    // An output too short for in.size / D is refused whole.
    buff<complexf> shortOut(511, 7.0f, 7.0f);
    EXPECT_EQ(m.process(0.1, noise(4096, 7), shortOut, 8), 0);
    for (const complexf& v : shortOut) ASSERT_EQ(v, complexf(7.0f, 7.0f));
}

// Amplitude at `f` cycles per output sample of out[skip ...], by correlation.
double amplitudeAt(const std::vector<complexf>& out, std::size_t skip, double f)
{
    cd acc = 0;
    for (std::size_t n = skip; n < out.size(); ++n) acc += cd(out[n]) * std::polar(1.0, -2.0 * std::numbers::pi * f * n);
    return std::abs(acc) / static_cast<double>(out.size() - skip);
}

// A unit tone at f (cycles per input sample) through a fresh cascade; the
// amplitude of what comes out at its alias.
double throughCascade(std::int32_t D, double f, std::uint32_t outputs)
{
    const std::uint32_t n = outputs * static_cast<std::uint32_t>(D);
    buff<complexf> in(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const double phase = 2.0 * std::numbers::pi * std::fmod(f * i, 1.0);
        in[i] = complexf(static_cast<float>(std::cos(phase)), static_cast<float>(std::sin(phase)));
    }
    mixerDecimator m;
    buff<complexf> out(outputs);
    EXPECT_EQ(m.process(0.0, in, out, D), static_cast<std::int32_t>(outputs));
    double alias = f * D - std::floor(f * D + 0.5); // at the output rate, in [-0.5, 0.5)
    return amplitudeAt(std::vector<complexf>(out.begin(), out.end()), 128, alias);
}

TEST(MixerStages, TonesFoldingIntoTheMiddleHalfStayBelowTheStageFigures)
{
    for (std::int32_t D = 2; D <= 64; D *= 2) {
        const double floorDb = D == 2 ? 140.0 : D == 4 ? 89.0 : 84.0;
        double worst = 0.0;
        double worstF = 0.0;
        // Every input frequency whose alias lands within +-1/4 of the output rate
        // but which lies outside the output band itself.
        for (int k = 0; k < 400; ++k) {
            const double f = -0.5 + (k + 0.5) / 400.0;
            const double alias = f * D - std::floor(f * D + 0.5);
            if (std::abs(alias) > 0.25 || std::abs(f) * D < 0.5) continue;
            const double a = throughCascade(D, f, 2048);
            if (a > worst) {
                worst = a;
                worstF = f;
            }
        }
        const double downDb = -20.0 * std::log10(worst);
        EXPECT_GE(downDb, floorDb) << "D " << D << " worst at " << worstF;
        std::printf("D %d: folding tones >= %.1f dB down\n", D, downDb);

        // The band itself passes: a tone at a tenth of the output rate at unit gain.
        EXPECT_NEAR(throughCascade(D, 0.1 / D, 4096), 1.0, 1e-3) << D;
        EXPECT_NEAR(throughCascade(D, -0.2 / D, 4096), 1.0, 1e-3) << D;
    }
}

} // namespace
} // namespace vc
