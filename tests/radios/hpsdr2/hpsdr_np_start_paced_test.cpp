// The order and spacing of the four command packets at a start, as the board
// receives them over loop-back UDP. The spacing is real time: this file runs
// alone, since a busy machine delays the loop-back's delivery, not the radio.
#include <chrono>
#include <cstdio>

#include "hpsdr_np_fixture.h"

namespace vc::test {
namespace {

using Start = HpsdrNpFixture;

TEST_F(Start, SendsGeneralDdcDucAndHighPriorityInOrderTwoMillisecondsApart)
{
    start();
    const auto c = sim.commands();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].port, 1024);
    EXPECT_EQ(c[1].port, 1025);
    EXPECT_EQ(c[2].port, 1026);
    EXPECT_EQ(c[3].port, 1027);
    for (std::size_t k = 1; k < c.size(); ++k) {
        const auto gap = std::chrono::duration<double, std::milli>(c[k].at - c[k - 1].at).count();
        EXPECT_GE(gap, 2.0) << k;
        std::printf("gap %zu: %.2f ms\n", k, gap);
    }
    EXPECT_EQ(sim.faults(), 0);
}

} // namespace
} // namespace vc::test
