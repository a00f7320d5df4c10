// The CTCSS oscillator: its level holds over minutes, its frequency is exact,
// its phase runs on across blocks, and a copy runs on its own.
#include "dsp/speech/ctcss_tone.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "support/copy_independence.h"

namespace vc {
namespace {

TEST(CtcssTone, LevelAndPhaseHoldOverLongRuns)
{
    ctcssTone tone;
    const double step = 2.0 * 3.141592653589793 * 88.5 / 48000.0;
    std::uint64_t n = 0;
    // Ten minutes of 512-sample blocks.
    for (int b = 0; b < 56250; ++b) {
        buff<complexf> block(512, complexf(0.0f, 0.0f));
        tone.addTo(block, 88.5, 48000.0, 0.1f);
        n += 512;
        if (b % 5000 != 0 && b != 56249) continue;
        for (const complexf& z : block) ASSERT_NEAR(std::abs(z), 0.1f, 1e-6f) << b;
        const double expected = std::remainder(step * double(n), 2.0 * 3.141592653589793);
        EXPECT_NEAR(std::remainder(std::arg(block[511]) - expected, 2.0 * 3.141592653589793), 0.0, 1e-3) << b;
    }
}

TEST(CtcssTone, CopiesRunIndependently)
{
    const auto run = [](ctcssTone& t, const double& f) {
        buff<complexf> block(512, complexf(0.0f, 0.0f));
        t.addTo(block, f, 48000.0, 0.1f);
        return std::vector<complexf>(block.begin(), block.end());
    };
    ctcssTone original, twin;
    test::expectCopyRunsIndependently(original, twin, run, 88.5, 88.5, 250.3);
}

} // namespace
} // namespace vc
