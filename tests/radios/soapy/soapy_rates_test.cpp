#include "radios/soapy/soapy_rates.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

using rates = std::vector<std::int32_t>;

TEST(SoapyRates, RangesOfferDoublingsOf48000AndTheMaximum)
{
    EXPECT_EQ(ratesFromRanges({{225001, 3200000}}), (rates{384000, 768000, 1536000, 3072000, 3200000}));
    // A maximum on a doubling is offered once.
    EXPECT_EQ(ratesFromRanges({{48000, 192000}}), (rates{48000, 96000, 192000}));
    // Below 48000 no doubling fits; a maximum above 24000 is still offered.
    EXPECT_EQ(ratesFromRanges({{0, 30000}}), (rates{30000}));
    EXPECT_EQ(ratesFromRanges({{0, 20000}}), (rates{}));
    // Each range in turn; absurd bounds neither overflow nor loop for ever.
    EXPECT_EQ(ratesFromRanges({{2e6, 2e6}, {8e6, 8e6}}), (rates{2000000, 8000000}));
    EXPECT_EQ(ratesFromRanges({{1e12, 1e12}}).size(), 1u);
    EXPECT_TRUE(ratesFromRanges({{-1e12, -1}}).empty());
}

TEST(SoapyRates, DiscreteRatesNeedAUsableRatioTo384000)
{
    EXPECT_TRUE(discreteRateUsable(250000));
    EXPECT_TRUE(discreteRateUsable(2048000));
    EXPECT_FALSE(discreteRateUsable(47999));
    // A prime rate: the ratio decimates by the rate itself.
    EXPECT_FALSE(discreteRateUsable(1000003));
    EXPECT_FALSE(discreteRateUsable(-1));
}

} // namespace
} // namespace vc
