/*
 * Checks the two steps of the minimum-phase design against known answers. The Hilbert transform is
 * tried on inputs whose result can be written down. The minimum-phase filter is then compared with
 * the linear-phase band-pass it came from: same magnitude, energy moved to the front. A kernel
 * longer than the grid must come back unchanged with a log line.
 */
#include "dsp/design/minimum_phase.h"

#include "dsp/design/band_pass.h"
#include "reference_dsp.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <numbers>

namespace vc {
namespace {

TEST(HilbertTransform, CosineBecomesComplexExponential)
{
    for (std::uint32_t n : {64u, 1024u, 1000u}) {
        buff<complexf> x(n);
        // Seven whole cycles fit every n, so the tone falls on one bin and the expected
        // exponential is exact up to rounding.
        const double cycles = 7;
        for (std::uint32_t i = 0; i < n; ++i) x[i] = complexf(float(std::cos(2 * std::numbers::pi * cycles * i / n)), 0.0f);
        const buff<complexf> a = hilbertTransform(x);
        ASSERT_EQ(a.size(), n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const double phase = 2 * std::numbers::pi * cycles * i / n;
            EXPECT_NEAR(a[i].real(), std::cos(phase), 2e-6) << n << " " << i;
            EXPECT_NEAR(a[i].imag(), std::sin(phase), 2e-6) << n << " " << i;
        }
    }
}

TEST(HilbertTransform, DcAndNyquistAreKept)
{
    buff<complexf> x(8);
    // The samples alternate between 1.5 and 0.5: a constant 1 plus 0.5 at Nyquist. Neither bin has
    // a negative-frequency partner, so both keep their weight; doubling them like the positive
    // bins would give 3 and 1.
    for (std::uint32_t i = 0; i < 8; ++i) x[i] = complexf(1.0f + (i % 2 ? -0.5f : 0.5f), 0.0f);
    const buff<complexf> a = hilbertTransform(x);
    for (std::uint32_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(a[i].real(), x[i].real(), 1e-6);
        EXPECT_NEAR(a[i].imag(), 0.0, 1e-6);
    }
}

struct minimumPhaseCase {
    float low;
    float high;
    double frontEnergy; // share of the energy in the first 10 % of the taps
};

// The transceiver's minimum-phase receive filter: a 1536-tap band at 48 kHz. A
// narrower band rings longer, so its energy is a little less front-loaded.
TEST(MinimumPhase, KeepsMagnitudeAndFrontLoadsEnergy)
{
    for (auto [low, high, frontEnergy] : {minimumPhaseCase{150, 3000, 0.85}, minimumPhaseCase{-3000, 3000, 0.85},
                                          minimumPhaseCase{-2900, -250, 0.83}}) {
        const buff<complexf> h = designBandPass(low, high, 48000, 1536, 1536);
        const buff<complexf> m = minimumPhase(h);
        ASSERT_EQ(m.size(), h.size());

        double worst = 0;
        for (double f = -24000; f < 24000; f += 5) {
            const double original = test::responseDb(h, f, 48000);
            // Below -60 dB a tiny absolute change is a large one in dB, so the stop band is left
            // out.
            if (original > -60.0) worst = std::max(worst, std::abs(test::responseDb(m, f, 48000) - original));
        }
        EXPECT_LE(worst, 1e-3) << low << " " << high;

        double front = 0, total = 0;
        for (std::uint32_t i = 0; i < m.size(); ++i) {
            total += std::norm(std::complex<double>(m[i]));
            // The first 153 of 1536 taps. The linear-phase design peaks in the middle, near tap
            // 768, and would fall far short of this share.
            if (i < m.size() / 10) front += std::norm(std::complex<double>(m[i]));
        }
        EXPECT_GE(front / total, frontEnergy) << low << " " << high;
    }
}

TEST(MinimumPhase, KernelBeyondTheGridIsLoggedAndReturned)
{
    test::LogCapture log;
    // One tap more than the grid holds, the smallest length that is turned away.
    const buff<complexf> h(minimumPhaseGrid + 1, complexf(0.5f, 0.0f));
    const buff<complexf> m = minimumPhase(h);
    // Equal addresses show that the result shares the input's storage.
    EXPECT_EQ(m.data(), h.data());
    EXPECT_EQ(m.size(), h.size());
    EXPECT_EQ(log.count("minimumPhase kernel too long 32769"), 1);
}

} // namespace
} // namespace vc
