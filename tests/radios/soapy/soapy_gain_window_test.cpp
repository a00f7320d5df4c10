/*
 * Feeds sample counts, peaks and rates to a gainWindow and checks when it closes and which gain
 * follows. add() gathers samples until they span more than 200 ms, closedPeak() then gives the
 * highest peak of that window, and nextGain() turns a peak into a gain at most one step away.
 */
#include "radios/soapy/soapy_gain_window.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(SoapyGainWindow, ClosesAfterMoreThan200msOfSamples)
{
    // At 1,536,000 S/s: 300,000 samples are 195 ms, 310,000 are 201 ms.
    gainWindow w;
    EXPECT_FALSE(w.add(300000, 0.2, 1536000));
    gainWindow x;
    EXPECT_TRUE(x.add(310000, 0.2, 1536000));
    EXPECT_DOUBLE_EQ(x.closedPeak(), 0.2);
    // The count and the peak start again.
    EXPECT_FALSE(x.add(300000, 0.1, 1536000));
    // 300,000 + 10,000 samples pass 200 ms together. The closed peak is the larger of 0.1 and
    // 0.05; the 0.2 of the window before no longer counts.
    EXPECT_TRUE(x.add(10000, 0.05, 1536000));
    EXPECT_DOUBLE_EQ(x.closedPeak(), 0.1);
}

TEST(SoapyGainWindow, FastDevicesAndUnusableRatesNeitherOverflowNorDivideByZero)
{
    gainWindow w;
    // 2^31 / 1000 samples and more within one window of a 61.44 MS/s device.
    for (int i = 0; i < 12; ++i) EXPECT_FALSE(w.add(1000000, 0.5, 61440000)) << i;
    // Twelve calls made 12,000,000 samples, 195 ms at this rate; the thirteenth brings them to
    // about 212 ms.
    EXPECT_TRUE(w.add(1000000, 0.5, 61440000));
    gainWindow z;
    EXPECT_FALSE(z.add(std::numeric_limits<std::int32_t>::max(), 0.5, 0));
    EXPECT_FALSE(z.add(1000, 0.5, -48000));
}

struct stepCase {
    const char* name;
    bool agc;
    double peak;
    std::int32_t gain, next;
};

struct SoapyGainStep : ::testing::TestWithParam<stepCase> {};

TEST_P(SoapyGainStep, OneDecibelWithinTheLimits)
{
    const stepCase& c = GetParam();
    // With limits of -10 and 49, a peak of 0.96 at gain -10 calls for a step down but the gain
    // stays at -10.
    EXPECT_EQ(gainWindow::nextGain(c.agc, c.peak, c.gain, -10, 49), c.next);
}

INSTANTIATE_TEST_SUITE_P(Steps, SoapyGainStep,
                         ::testing::Values(stepCase{"highPeakDown", true, 0.96, 20, 19},
                                           stepCase{"lowPeakUp", true, 0.3, 20, 21},
                                           stepCase{"between", true, 0.6, 20, 20},
                                           stepCase{"atMinimum", true, 0.96, -10, -10},
                                           stepCase{"atMaximum", true, 0.1, 49, 49},
                                           stepCase{"agcOff", false, 0.96, 20, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vc
