/*
 * Checks the mean over the newest values of a fixed-capacity window, from the empty state, whose
 * mean is 0, through filling, to the oldest value being dropped. Further cases put reset, copies
 * and a capacity of 0 through the same push and mean calls and compare the results with means
 * worked out by hand.
 */
#include "dsp/helpers/moving_average.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(MovingAverage, RunningMeanOverTheLastValues)
{
    movingAverage avg(3);
    EXPECT_EQ(avg.mean(), 0.0);
    const double expected[] = {1, 1.5, 2, 3, 4};
    for (int i = 0; i < 5; ++i) {
        // The third push (i = 2) fills the capacity of 3. Pushing 4 then drops the 1: (2 + 3 + 4)
        // / 3 = 3.
        EXPECT_DOUBLE_EQ(avg.push(i + 1), expected[i]);
        EXPECT_EQ(avg.isFull(), i >= 2);
    }
    EXPECT_DOUBLE_EQ(avg.mean(), 4.0);
}

TEST(MovingAverage, ResetEmptiesAndKeepsWorking)
{
    movingAverage avg(3, 10.0);
    EXPECT_DOUBLE_EQ(avg.mean(), 10.0);
    avg.push(20);
    avg.reset();
    EXPECT_EQ(avg.mean(), 0.0);
    EXPECT_FALSE(avg.isFull());
    EXPECT_DOUBLE_EQ(avg.push(7), 7.0);
    avg.push(8);
    avg.push(9);
    EXPECT_DOUBLE_EQ(avg.push(10), 9.0); // 8, 9, 10: the values before the reset are gone
}

// A copy averages on its own: resetting or feeding it leaves the original's mean
// following its own values.
TEST(MovingAverage, ACopyAveragesIndependentlyOfItsOriginal)
{
    movingAverage original(4), alone(4);
    for (double x : {1.0, 2.0, 3.0}) {
        original.push(x);
        alone.push(x);
    }
    movingAverage copy = original;
    EXPECT_DOUBLE_EQ(copy.push(4), original.push(4));
    alone.push(4);
    copy.reset();
    copy.push(100);
    for (double x : {5.0, 6.0}) EXPECT_DOUBLE_EQ(original.push(x), alone.push(x));
    EXPECT_DOUBLE_EQ(original.mean(), 4.5);
}

TEST(MovingAverage, CapacityBelowOneHoldsOneValue)
{
    movingAverage avg(0);
    EXPECT_DOUBLE_EQ(avg.push(5), 5.0);
    EXPECT_DOUBLE_EQ(avg.push(6), 6.0);
    EXPECT_TRUE(avg.isFull());
}

} // namespace
} // namespace vc
