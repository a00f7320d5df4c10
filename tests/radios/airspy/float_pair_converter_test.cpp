// The float-pair converter against the plain per-sample arithmetic: every
// output bit, the peak from |I| alone, and a transfer converted in the pieces
// the receiver's blocks cut it into.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "radios/airspy/float_pair_converter.h"

namespace vc {
namespace {

std::vector<float> randomPairs(int n)
{
    std::vector<float> v(2 * static_cast<std::size_t>(n));
    std::mt19937 rng(11);
    for (float& x : v) x = std::uniform_real_distribution<float>(-1.5f, 1.5f)(rng);
    return v;
}

TEST(FloatPairConverter, MatchesThePlainArithmeticAndTakesThePeakFromI)
{
    for (int n : {1, 7, 64, 2048, 65536}) {
        SCOPED_TRACE(n);
        std::vector<float> in = randomPairs(n);
        in[1] = -3.0f; // a Q beyond every I: not the peak
        std::vector<complexf> out(static_cast<std::size_t>(n));
        const float peak = convertFloatPairs(in.data(), out.data(), n, 10.0f);
        float want = 0.0f;
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(out[i], complexf(in[2 * i] * 10.0f, in[2 * i + 1] * 10.0f)) << i;
            want = std::max(want, std::fabs(in[2 * i]));
        }
        EXPECT_EQ(peak, want);
    }
    EXPECT_EQ(convertFloatPairs(nullptr, nullptr, 4, 1.0f), 0.0f);
    const float negativeOnly[] = {-0.75f, 0.0f, -0.25f, 0.0f};
    complexf two[2];
    EXPECT_EQ(convertFloatPairs(negativeOnly, two, 2, 1.0f), 0.75f);
}

TEST(FloatPairConverter, AFillerCutIntoPiecesGivesTheWholeTransfer)
{
    const int n = 65536;
    const std::vector<float> in = randomPairs(n);
    std::vector<complexf> whole(n), pieces(n);
    const float peak = convertFloatPairs(in.data(), whole.data(), n, 0.5f);
    floatPairFiller filler(in.data(), 0.5f);
    int done = 0;
    for (int cut : {1000, 24576, 0, 24576, 15384}) {
        filler(pieces.data() + done, cut);
        done += cut;
    }
    ASSERT_EQ(done, n);
    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(filler.peak(), peak);
}

} // namespace
} // namespace vc
