#include "radios/rtl/r820t_pll.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace vc {
namespace {

struct pllCase {
    std::uint32_t frequency;
    std::int32_t rate;
    std::uint32_t mixDiv;
    int nint;
    int sdm;
    std::uint64_t oscillator;
    std::int32_t offset;
};

class R820tPll : public ::testing::TestWithParam<pllCase> {};

TEST_P(R820tPll, MatchesTheTunerDriver)
{
    const pllCase c = GetParam();
    const r820tPll p = r820tPllModel(c.frequency, c.rate);
    ASSERT_TRUE(p.valid);
    EXPECT_EQ(p.mixDiv, c.mixDiv);
    EXPECT_EQ(p.nint, c.nint);
    EXPECT_EQ(p.sdm, c.sdm);
    EXPECT_EQ(p.oscillator, c.oscillator);
    EXPECT_EQ(p.offset, c.offset);
}

INSTANTIATE_TEST_SUITE_P(Rows, R820tPll,
                         ::testing::Values(pllCase{100000000, 3200000, 32, 57, 35318, 103570037, 37},
                                           pllCase{100000000, 1536000, 32, 56, 26396, 101524987, -13},
                                           pllCase{433920000, 3200000, 8, 60, 49970, 437489868, -132},
                                           pllCase{24000000, 3200000, 128, 61, 17476, 27569998, -2}),
                         [](const ::testing::TestParamInfo<pllCase>& i) {
                             return std::to_string(i.param.frequency) + "Hz_" + std::to_string(i.param.rate);
                         });

TEST(R820tPllLimits, AboveTheVcoRangeThereIsNoOscillator)
{
    const r820tPll p = r820tPllModel(1800000000u, 3200000);
    EXPECT_FALSE(p.valid);
    EXPECT_EQ(p.lo, 1803570000u);
    EXPECT_EQ(p.offset, 0);
    // Here the driver's byte wraps to 0, which looks valid; the residual it
    // gave was 1.84 GHz.
    const r820tPll wrapped = r820tPllModel(1839998344u, 3200000);
    EXPECT_EQ(wrapped.nint, 0);
    EXPECT_FALSE(wrapped.valid);
    EXPECT_EQ(wrapped.offset, 0);
}

TEST(R820tPllLimits, EveryFrequencyEndsWithAnOffsetOfAFewHertzOrNone)
{
    // The sigma-delta word leaves at most a few hundred hertz of residual; the
    // loop must end for every input, the wrapping ones near 2^32 included.
    for (std::uint64_t f = 0; f <= 0xFFFFFFFFull; f += 9999991) {
        const r820tPll p = r820tPllModel(static_cast<std::uint32_t>(f), 3200000);
        if (p.valid) EXPECT_LT(std::abs(p.offset), 2000) << f;
        else EXPECT_EQ(p.offset, 0) << f;
    }
}

} // namespace
} // namespace vc
