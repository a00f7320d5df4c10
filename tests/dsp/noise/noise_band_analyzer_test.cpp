// The trainer's measuring stick: band energies of a window, and of each of its
// halves alone, by the reducer's own analysis.
#include "dsp/noise/noise_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <random>
#include <vector>

namespace vc
{
namespace
{

float total(const noiseBandValues &bands) { return std::accumulate(bands.begin(), bands.end(), 0.0f); }

std::vector<float> tone(std::size_t n, double hz, double amplitude)
{
    // At 48000 samples a second a 1000 Hz tone repeats after 48 samples. It starts at phase zero,
    // so the first sample is 0.
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0));
    return x;
}

TEST(NoiseBandAnalyzer, HalvesMeasureTheSameWindowAsTheWhole)
{
    std::mt19937 rng(5);
    std::normal_distribution<float> normal(0.0f, 1000.0f);
    std::vector<float> x(20 * noiseFrameSize);
    for (float &v : x) v = normal(rng);

    // Both analyzers keep state between calls, so they must be fed the same frames in the same
    // order for the exact comparison below to hold.
    noiseBandAnalyzer wholeOnly;
    noiseBandAnalyzer withHalves;
    double earlierSum = 0.0;
    double laterSum = 0.0;
    double wholeSum = 0.0;
    for (std::size_t f = 0; f < 20; ++f) {
        noiseBandValues expected, whole, earlier, later;
        wholeOnly.analyse(x.data() + f * noiseFrameSize, expected);
        withHalves.analyse(x.data() + f * noiseFrameSize, whole, earlier, later);
        ASSERT_EQ(whole, expected) << "frame " << f;
        // Frames 0 to 3 still run through both analyzers and the equality check; only the sums
        // leave them out, so 16 frames count.
        if (f < 4) continue; // past the high-pass's start
        earlierSum += total(earlier);
        laterSum += total(later);
        wholeSum += total(whole);
    }
    // Steady noise: the window is symmetric, and the halves' cross terms average out.
    EXPECT_NEAR(earlierSum / laterSum, 1.0, 0.05);
    // The energy of a sum is both energies plus a cross term of either sign. A single frame can
    // therefore miss 1 clearly, while the total over 16 frames comes close.
    EXPECT_NEAR((earlierSum + laterSum) / wholeSum, 1.0, 0.05);
}

TEST(NoiseBandAnalyzer, EachHalfHoldsOnlyItsOwnFrame)
{
    const struct {
        const char *name;
        bool previousLoud; // the frame before the measured one
        bool currentLoud;
    } cases[] = {{"onset", false, true}, {"end", true, false}, {"steady", true, true}};
    for (const auto &c : cases) {
        const std::vector<float> loud = tone(noiseFrameSize, 1000.0, 8000.0);
        const std::vector<float> silent(noiseFrameSize, 0.0f);
        noiseBandAnalyzer a;
        noiseBandValues whole, earlier, later;
        // Silence first, so nothing but the two frames that follow can put energy into the
        // measured window.
        for (int i = 0; i < 3; ++i) a.analyse(silent.data(), whole, earlier, later);
        a.analyse((c.previousLoud ? loud : silent).data(), whole, earlier, later);
        // This call overwrites the values of the earlier ones, so the checks see the previous
        // frame as the earlier half and this one as the later half.
        a.analyse((c.currentLoud ? loud : silent).data(), whole, earlier, later);
        EXPECT_EQ(total(earlier) > 0.0f, c.previousLoud) << c.name;
        EXPECT_EQ(total(later) > 0.0f, c.currentLoud || c.previousLoud) << c.name; // the high-pass rings on
        if (!c.currentLoud) {
            // For "end" the later half holds only the filter's decay, which must stay 20 dB under
            // the tone.
            EXPECT_LT(total(later), 1e-2f * total(earlier)) << c.name;
        }
        if (!c.previousLoud) {
            EXPECT_FLOAT_EQ(total(later), total(whole)) << c.name;
        }
    }
}

} // namespace
} // namespace vc
