// The FM discriminator: a steady carrier's step, blocks of any length joined
// without a seam, silence without NaN, and copies that run on their own.
#include "dsp/demod/fm_discriminator.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "support/copy_independence.h"

namespace vc {
namespace {

std::vector<complexf> carrier(double f, std::size_t n, double rate = 48000.0)
{
    std::vector<complexf> iq(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 2.0 * 3.141592653589793 * f * double(i + 1) / rate;
        iq[i] = complexf(float(std::cos(x)), float(std::sin(x)));
    }
    return iq;
}

// +1000 Hz at the narrow scale for 5000 Hz of deviation: 2 pi 1000 / 48000 per
// sample times 48000 / (5000 x 3.14), about 0.4; and the opposite sign below 0 Hz,
// with steps beyond a quarter turn as well.
TEST(FmDiscriminator, SteadyCarrierGivesItsStep)
{
    const float scale = float(48000.0 / (5000.0 * 3.14));
    for (const double f : {1000.0, -1000.0, 15000.0, -20000.0}) {
        fmDiscriminator d;
        const auto iq = carrier(f, 64);
        std::vector<float> out(64);
        d.process(iq.data(), 64, scale, out.data());
        const double step = 2.0 * 3.141592653589793 * f / 48000.0;
        for (float v : out) ASSERT_NEAR(v, step * scale, 2e-6 * std::abs(step * scale) + 1e-6) << f;
    }
}

TEST(FmDiscriminator, SplitBlocksJoinWithoutASeam)
{
    std::vector<complexf> iq = carrier(1234.5, 1000);
    for (std::size_t i = 0; i < iq.size(); ++i) iq[i] *= float(1.0 + 0.3 * std::sin(0.01 * double(i)));
    fmDiscriminator whole;
    std::vector<float> reference(iq.size());
    whole.process(iq.data(), std::uint32_t(iq.size()), 1.0f, reference.data());
    for (const std::uint32_t size : {1u, 2u, 3u, 5u, 7u, 512u}) {
        fmDiscriminator d;
        std::vector<float> out(iq.size());
        for (std::uint32_t at = 0; at < iq.size(); at += size)
            d.process(iq.data() + at, std::min<std::uint32_t>(size, std::uint32_t(iq.size()) - at), 1.0f, out.data() + at);
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], reference[i]) << size << " at " << i;
    }
}

TEST(FmDiscriminator, SilenceGivesZerosNotNaN)
{
    fmDiscriminator d;
    const std::vector<complexf> zeros(9, complexf(0.0f, 0.0f));
    std::vector<float> out(9, 5.0f);
    d.process(zeros.data(), 9, 3.0f, out.data());
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST(FmDiscriminator, CopiesRunIndependently)
{
    const auto run = [](fmDiscriminator& d, const std::vector<complexf>& iq) {
        std::vector<float> out(iq.size());
        d.process(iq.data(), std::uint32_t(iq.size()), 1.0f, out.data());
        return out;
    };
    fmDiscriminator original, twin;
    test::expectCopyRunsIndependently(original, twin, run, carrier(500.0, 33), carrier(-700.0, 17), carrier(90.0, 8));
}

} // namespace
} // namespace vc
