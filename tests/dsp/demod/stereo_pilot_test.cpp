// The stereo pilot loop: it locks to a pilot within its range, its subcarrier
// is 2 sin 2 theta aligned with the sample it was measured on, and copies run on
// their own.
#include "dsp/demod/stereo_pilot.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "support/copy_independence.h"

namespace vc {
namespace {

constexpr double pi = 3.141592653589793;

std::vector<float> pilot(double f, std::size_t n, double level = 0.2)
{
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = float(level * std::sin(2.0 * pi * f * double(i) / 384000.0));
    return x;
}

TEST(StereoPilot, LocksWithinItsRangeAndAlignsTheSubcarrier)
{
    for (const double f : {19000.0, 19020.0, 18980.0}) {
        SCOPED_TRACE(f);
        stereoPilot loop;
        const std::size_t n = 384000;
        const auto x = pilot(f, n);
        std::vector<float> out(n);
        loop.process(x.data(), std::uint32_t(n), out.data());
        EXPECT_NEAR(loop.step(), 2.0 * pi * f / 384000.0, 1e-6);
        // Over the last 10 ms the subcarrier is 2 sin(2 theta) of the pilot's own phase.
        double worst = 0.0;
        for (std::size_t i = n - 3840; i < n; ++i) {
            const double want = 2.0 * std::sin(2.0 * 2.0 * pi * f * double(i) / 384000.0);
            worst = std::max(worst, std::abs(out[i] - want));
        }
        EXPECT_LT(worst, 2e-3) << "a sample late would be 1.2 off";
    }
}

TEST(StereoPilot, HeldWithinItsRangeOutsideIt)
{
    stereoPilot loop;
    const auto x = pilot(19100.0, 192000);
    std::vector<float> out(x.size());
    loop.process(x.data(), std::uint32_t(x.size()), out.data());
    EXPECT_NEAR(loop.step(), 2.0 * pi * 19025.0 / 384000.0, 1e-6);
}

TEST(StereoPilot, CopiesRunIndependently)
{
    const auto run = [](stereoPilot& p, const std::vector<float>& x) {
        std::vector<float> out(x.size());
        p.process(x.data(), std::uint32_t(x.size()), out.data());
        return out;
    };
    stereoPilot original, twin;
    test::expectCopyRunsIndependently(original, twin, run, pilot(19010.0, 4000), pilot(19010.0, 512), pilot(18990.0, 300));
}

} // namespace
} // namespace vc
