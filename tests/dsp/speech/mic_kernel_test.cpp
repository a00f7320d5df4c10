// The equalised microphone kernel against its frequency response: the curve in
// the band, mirrored for a band below 0 Hz, the pre-emphasis, a short curve.
#include "dsp/speech/mic_kernel.h"

#include <gtest/gtest.h>

#include "dsp/design/reference_dsp.h"

namespace vc {
namespace {

using test::responseDb;

// A curve rising 1 dB per point index / 100: point j at j x 24000 / 1024 Hz.
buff<float> ramp()
{
    buff<float> c(micCurvePoints);
    for (std::uint32_t j = 0; j < c.size(); ++j) c[j] = float(std::pow(10.0, j / 100.0 / 20.0));
    return c;
}

double curveDb(double f) { return f / (24000.0 / 1024.0) / 100.0; }

TEST(MicKernel, CarriesTheCurveOnEitherSide)
{
    const buff<float> curve = ramp();
    const buff<complexf> upper = equalisedMicKernel(300.0f, 3000.0f, curve, false);
    const buff<complexf> lower = equalisedMicKernel(-3000.0f, -300.0f, curve, false);
    ASSERT_EQ(upper.size(), micKernelTaps);
    for (const double f : {600.0, 1000.0, 2000.0, 2600.0}) {
        EXPECT_NEAR(responseDb(upper, f, 48000), curveDb(f), 0.05) << f;
        EXPECT_NEAR(responseDb(lower, -f, 48000), curveDb(f), 0.05) << "mirrored at " << -f;
        EXPECT_LT(responseDb(upper, -f, 48000), -100.0) << f;
    }
}

TEST(MicKernel, PreEmphasisRisesSixDbPerOctaveFrom300Hz)
{
    const buff<float> flat(micCurvePoints, 1.0f);
    const buff<complexf> h = equalisedMicKernel(300.0f, 3000.0f, flat, true);
    for (const double f : {600.0, 1000.0, 2000.0})
        EXPECT_NEAR(responseDb(h, f, 48000), 20.0 * std::log10(f / 300.0), 0.1) << f;
}

TEST(MicKernel, MissingCurvePointsAreFlat)
{
    const buff<complexf> none = equalisedMicKernel(300.0f, 3000.0f, buff<float>(), false);
    const buff<complexf> flat = equalisedMicKernel(300.0f, 3000.0f, buff<float>(micCurvePoints, 1.0f), false);
    for (std::uint32_t i = 0; i < none.size(); ++i) ASSERT_EQ(none[i], flat[i]) << i;
}

} // namespace
} // namespace vc
