#include "dsp/design/windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vc {
namespace {

TEST(BlackmanHarris7, SingleAndFourPointWindows)
{
    const buff<float> one = blackmanHarris7(1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_FLOAT_EQ(one[0], 1.0f);

    const buff<float> four = blackmanHarris7(4);
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_GT(four[i], 0.0f);
        EXPECT_LE(four[i], 1.0f);
        EXPECT_FLOAT_EQ(four[i], four[3 - i]);
    }
}

TEST(BlackmanHarris7, SymmetricWithUnitPeakAndKnownValue)
{
    for (std::uint32_t n : {101u, 1536u, 2048u}) {
        const buff<float> w = blackmanHarris7(n);
        float peak = 0.0f;
        for (std::uint32_t i = 0; i < n; ++i) {
            EXPECT_NEAR(w[i], w[n - 1 - i], 1e-7f) << n << " " << i;
            peak = std::max(peak, w[i]);
        }
        // Odd sizes sample the peak itself (the coefficients sum to 1); even ones
        // straddle it by half a point.
        if (n % 2) {
            EXPECT_FLOAT_EQ(w[n / 2], 1.0f);
        }
        EXPECT_LE(peak, 1.0f);
        EXPECT_GE(peak, 1.0f - 5e-6f) << n;
    }
    // The first point of a 2048 window, at t = 0.5/2048, from the cosine sum in double.
    const double a[] = {0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
                        0.01081174209837, 0.00077658482522, 1.388721735e-5};
    double expected = 0;
    for (int k = 0; k < 7; ++k) expected += (k % 2 ? -1 : 1) * a[k] * std::cos(2 * std::numbers::pi * k * 0.5 / 2048);
    EXPECT_EQ(blackmanHarris7(2048)[0], float(expected));
}

TEST(SpectrumWindow, UnitMeanAndPairs)
{
    const buff<float>& w = spectrumWindow();
    const buff<complexf>& pairs = spectrumWindowPairs();
    ASSERT_EQ(w.size(), 2048u);
    ASSERT_EQ(pairs.size(), 2048u);
    double sum = 0;
    for (std::uint32_t i = 0; i < w.size(); ++i) {
        sum += w[i];
        EXPECT_EQ(pairs[i], complexf(w[i], w[i]));
    }
    // Normalised by a single-precision sum, so the mean is 1 to that precision.
    EXPECT_NEAR(sum / 2048.0, 1.0, 1e-5);
    // Built once: every caller sees the same storage.
    EXPECT_EQ(spectrumWindow().data(), w.data());
}

} // namespace
} // namespace vc
