/*
 * Checks a table of input and output rates against the divisor splitRateRatio returns and the
 * fraction l/m it writes through its reference arguments.
 */
#include "dsp/resample/split_rate_ratio.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

// Where d is not 0, in / d * l / m equals out: 2048000 / 32 = 64000, times 3/4 = 48000.
struct plan {
    std::int32_t in, out, d, l, m;
};

TEST(SplitRateRatio, Plans)
{
    for (const plan& p : {
             plan{48000, 48000, 1, 1, 1},     plan{24000, 48000, 0, 1, 1},   plan{192000, 48000, 4, 1, 1},
             plan{2048000, 48000, 32, 3, 4},  plan{250000, 48000, 4, 96, 125}, plan{64000, 48000, 1, 3, 4},
             plan{51200, 48000, 1, 15, 16},   plan{144000, 48000, 2, 2, 3},   plan{384000, 48000, 8, 1, 1},
             plan{2500000, 48000, 32, 384, 625}, plan{96000, 12000, 8, 1, 1},   plan{48001, 48000, 1, 48000, 48001},
             // No plan for rates at or below zero.
             plan{-48000, 48000, 0, 1, 1},    plan{48000, -1, 0, 1, 1},      plan{0, 48000, 0, 1, 1},
             plan{48000, 0, 0, 1, 1},
         }) {
        // Values no plan contains, so a call that left l or m unwritten would fail, also where the
        // result is 0 and both must be 1.
        std::int32_t l = -7, m = -7;
        EXPECT_EQ(splitRateRatio(p.in, p.out, l, m), p.d) << p.in << " " << p.out;
        EXPECT_EQ(l, p.l) << p.in << " " << p.out;
        EXPECT_EQ(m, p.m) << p.in << " " << p.out;
    }
}

} // namespace
} // namespace vc
