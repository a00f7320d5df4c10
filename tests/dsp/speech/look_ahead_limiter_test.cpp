// The look-ahead limiter: its delay, its two gains, the window's reach across
// blocks, and its refusal of short blocks.
#include "dsp/speech/look_ahead_limiter.h"

#include <type_traits>

#include <gtest/gtest.h>

namespace vc {
namespace {

static_assert(!std::is_copy_constructible_v<lookAheadLimiter>, "a copy would share the line");
static_assert(std::is_nothrow_move_constructible_v<lookAheadLimiter>);

buff<complexf> impulse(std::uint32_t at, float value)
{
    buff<complexf> b(512, complexf(0.0f, 0.0f));
    b[at] = complexf(value, 0.0f);
    return b;
}

// Window peak exactly 1 passes at the factor, a peak of 2 at factor / 3, and the
// first three outputs come from the zeroed history.
TEST(LookAheadLimiter, DelayAndGains)
{
    const struct {
        float value;
        float out;
    } cases[] = {{1.0f, 0.94f}, {2.0f, 2.0f * 0.94f / 3.0f}, {0.5f, 0.47f}};
    for (const auto& c : cases) {
        lookAheadLimiter limiter(0.94f);
        buff<complexf> out(512, complexf(9.0f, 9.0f));
        ASSERT_TRUE(limiter.process(impulse(100, c.value), out));
        for (std::uint32_t i = 0; i < 512; ++i) {
            const float want = i == 103 ? c.out : 0.0f;
            ASSERT_NEAR(out[i].real(), want, 1e-6f) << c.value << " at " << i;
        }
    }
}

// A peak of 3 sits in the windows of the samples near it: its neighbours,
// three either side and across the block edge, leave at factor / 5 too.
TEST(LookAheadLimiter, PeakLimitsItsNeighboursAcrossTheBlockEdge)
{
    lookAheadLimiter limiter(0.97f);
    buff<complexf> first(512, complexf(0.5f, 0.0f));
    first[510] = complexf(3.0f, 0.0f);
    buff<complexf> out(512);
    ASSERT_TRUE(limiter.process(first, out));
    ASSERT_TRUE(limiter.process(buff<complexf>(512, complexf(0.5f, 0.0f)), out));
    // Output i is line position i + 3 and the peak sits at position 4 of the
    // line: windows 0 to 4 hold it.
    for (const std::uint32_t i : {0u, 2u, 3u, 4u}) EXPECT_NEAR(out[i].real(), 0.5f * 0.97f / 5.0f, 1e-6f) << i;
    EXPECT_NEAR(out[1].real(), 3.0f * 0.97f / 5.0f, 1e-6f);
    EXPECT_NEAR(out[5].real(), 0.5f * 0.97f, 1e-6f) << "the peak has left the window";
}

TEST(LookAheadLimiter, ShortBlocksAreRefusedAndResetSilences)
{
    lookAheadLimiter limiter(0.94f);
    buff<complexf> out(512, complexf(1.0f, 1.0f));
    EXPECT_FALSE(limiter.process(buff<complexf>(511), out));
    EXPECT_FALSE(limiter.process(buff<complexf>(512, complexf(0.0f, 0.0f)), buff<complexf>(100)));
    EXPECT_EQ(out[0], complexf(1.0f, 1.0f));
    ASSERT_TRUE(limiter.process(buff<complexf>(512, complexf(0.5f, 0.0f)), out));
    limiter.reset();
    ASSERT_TRUE(limiter.process(buff<complexf>(512, complexf(0.0f, 0.0f)), out));
    for (const complexf& z : out) ASSERT_EQ(z, complexf(0.0f, 0.0f));

    lookAheadLimiter moved(std::move(limiter));
    EXPECT_TRUE(moved.process(buff<complexf>(512, complexf(0.0f, 0.0f)), out));
    EXPECT_FALSE(limiter.process(buff<complexf>(512, complexf(0.0f, 0.0f)), out)) << "the moved-from shell refuses";
}

} // namespace
} // namespace vc
