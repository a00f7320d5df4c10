// The microphone curve sampled into per-bin gains.
#include "core/audio/mic_equaliser.h"

#include <gtest/gtest.h>

#include <vector>

namespace vc {
namespace {

using points = std::vector<micEqualiser::point>;

TEST(MicEqualiser, DefaultCurveIsFlat)
{
    micEqualiser eq;
    eq.setPoints(micEqualiser::defaultCurve());
    EXPECT_EQ(micEqualiser::defaultCurve().size(), 9u);
    const auto g = eq.sample(1024);
    ASSERT_EQ(g.size(), 1024u);
    for (float x : g) ASSERT_EQ(x, 1.0f);
}

TEST(MicEqualiser, FollowsTheSegments)
{
    micEqualiser eq;
    eq.setPoints({{0, 1}, {1000, 2}, {2000, 2}, {3000, 0.5f}, {24000, 0.5f}});
    const auto g = eq.sample(1024); // bin i at i × 23.4375 Hz
    for (std::uint32_t i = 0; i < 1024; ++i) {
        const double x = i * 23.4375;
        double want;
        if (x <= 1000) want = 1 + x / 1000;
        else if (x <= 2000) want = 2;
        else if (x <= 3000) want = 2 - 1.5 * (x - 2000) / 1000;
        else want = 0.5;
        ASSERT_NEAR(g[i], want, 1e-5) << i;
    }
}

TEST(MicEqualiser, FirstSegmentStartsAtZeroHertzAndTheLastIsExtended)
{
    micEqualiser eq;
    // Point 0 claims 500 Hz, but the first segment runs from 0 Hz.
    eq.setPoints({{500, 1}, {1000, 3}, {2000, 2}});
    const auto g = eq.sample(48); // 500 Hz bins
    EXPECT_FLOAT_EQ(g[1], 2.0f);  // 500 Hz: halfway from 0 Hz
    EXPECT_FLOAT_EQ(g[3], 2.5f);  // 1500 Hz
    EXPECT_FLOAT_EQ(g[6], 1.0f);  // 3000 Hz: the last segment goes on down
}

TEST(MicEqualiser, OnlyTheFirstNinePointsCount)
{
    points p;
    for (int k = 0; k < 9; ++k) p.push_back({k * 1000.0f, 1.0f});
    p.push_back({9000, 5.0f});
    micEqualiser eq;
    eq.setPoints(p);
    const auto g = eq.sample(24); // 1000 Hz bins
    EXPECT_FLOAT_EQ(g[12], 1.0f); // beyond point 8 the flat segment goes on
}

TEST(MicEqualiser, DegenerateCurves)
{
    micEqualiser eq;
    for (const points& p : {points{}, points{{100, 3}}}) {
        eq.setPoints(p);
        for (float x : eq.sample(16)) ASSERT_EQ(x, 1.0f);
    }
    eq.setPoints({{0, 1}, {0, 2}, {1000, 2}}); // two points at one frequency
    for (float x : eq.sample(64)) ASSERT_TRUE(std::isfinite(x));
    EXPECT_TRUE(eq.sample(0).empty());
}

TEST(MicEqualiser, ReplacingPointsBumpsTheRevisionAndOldSnapshotsStay)
{
    micEqualiser eq;
    EXPECT_EQ(eq.revision(), 0);
    eq.setPoints(micEqualiser::defaultCurve());
    const auto before = eq.points();
    eq.setPoints({{0, 2}, {24000, 2}});
    EXPECT_EQ(eq.revision(), 2);
    EXPECT_EQ(before->size(), 9u); // a reader's snapshot is never changed under it
    EXPECT_FLOAT_EQ(eq.sample(4)[2], 2.0f);
}

} // namespace
} // namespace vc
