/*
 * Checks how gain tables are built from a tuner's steps in tenths of a dB, with the E4000's IF
 * stages added, and how entries are found by whole dB.
 */
#include "radios/rtl/rtl_gain_table.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

const std::vector<std::int32_t> e4000{-10, 15, 40, 65, 90, 115, 140, 165, 190, 215, 240, 290, 340, 420};

TEST(RtlGainTable, E4000WalksSixIfStagesThenTheTuner)
{
    const auto t = buildRtlGainTable(rtlTunerE4000, e4000);
    ASSERT_EQ(t.size(), 37u);
    EXPECT_EQ(t.front().gain, 2);
    // The values sum to 20 tenths, hence the gain of 2.
    EXPECT_EQ(t.front().values, (std::vector<std::int32_t>{-30, 0, 0, 0, 30, 30, -10}));
    EXPECT_EQ(t.back().gain, 98);
    const rtlGainEntry* e = findRtlGain(t, 30);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->gain, 30);
    EXPECT_EQ(e->values, (std::vector<std::int32_t>{60, 90, 90, 10, 30, 30, -10}));
    // The first value of each later list repeats the entry before it.
    for (std::size_t i = 1; i < t.size(); ++i) EXPECT_GE(t[i].gain, t[i - 1].gain) << i;
}

TEST(RtlGainTable, OtherTunersUseTheirOwnStepsAlone)
{
    const auto t = buildRtlGainTable(rtlTunerR820T, {0, 9, 14});
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].gain, 0);
    EXPECT_EQ(t[1].gain, 0);
    EXPECT_EQ(t[2].gain, 1);
    EXPECT_EQ(t[2].values, (std::vector<std::int32_t>{14}));
    EXPECT_EQ(findRtlGain(t, 1), &t[2]);
    // The lookup wants an exact gain: the table ends at 1, and 2 finds nothing rather than the
    // nearest entry.
    EXPECT_EQ(findRtlGain(t, 2), nullptr);
}

TEST(RtlGainTable, NoStepsNoTable)
{
    EXPECT_TRUE(buildRtlGainTable(rtlTunerE4000, {}).empty());
    EXPECT_TRUE(buildRtlGainTable(rtlTunerR820T, {}).empty());
    EXPECT_EQ(findRtlGain({}, 0), nullptr);
}

TEST(RtlGainTable, NegativeSumsTruncateTowardZero)
{
    // -19 / 10 gives -1 and -9 / 10 gives 0; rounding down would give -2 and -1.
    const auto t = buildRtlGainTable(rtlTunerR820T, {-19, -10, -9});
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].gain, -1);
    EXPECT_EQ(t[1].gain, -1);
    EXPECT_EQ(t[2].gain, 0);
}

} // namespace
} // namespace vc
