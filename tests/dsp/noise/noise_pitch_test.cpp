/*
 * Checks the pitch search on signals whose period is known, on silence and on random noise, and
 * the linear predictor on a case with a closed solution. Each search gets a whole history of
 * pitchHistorySize samples plus a previous period and gain, and returns a period in samples at 48
 * kHz with a gain from 0 to 1.
 */
#include "dsp/noise/noise_pitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace vc
{
namespace
{

std::vector<float> pulseTrain(int period)
{
    std::vector<float> h(pitchHistorySize, 0.0f);
    // Laid from the end backwards, so the newest sample is a pulse whatever the period.
    for (int i = pitchHistorySize - 1; i >= 0; i -= period) h[static_cast<std::size_t>(i)] = 1000.0f;
    return h;
}

std::vector<float> sine(double hz)
{
    std::vector<float> h(pitchHistorySize);
    for (int i = 0; i < pitchHistorySize; ++i)
        h[static_cast<std::size_t>(i)] = static_cast<float>(1000.0 * std::sin(2 * std::numbers::pi * hz * i / 48000.0));
    return h;
}

// The gain must be strictly above minimumGain, so 0 still demands a positive gain. A tolerance of
// 0 demands the exact period.
struct pitchCase {
    const char *name;
    std::vector<float> history;
    int period;
    int tolerance;
    float minimumGain;
};

TEST(NoiseReducerPitch, PeriodsOfPulseTrainsAndSines)
{
    // The sine periods follow from the rate: 48000 / 100 = 480 and 48000 / 150 = 320 samples.
    const std::vector<pitchCase> cases = {
        {"pulses 60", pulseTrain(60), 60, 0, 0.7f},    {"pulses 100", pulseTrain(100), 100, 0, 0.7f},
        {"pulses 200", pulseTrain(200), 200, 0, 0.7f}, {"pulses 320", pulseTrain(320), 320, 0, 0.7f},
        {"pulses 500", pulseTrain(500), 500, 0, 0.7f}, {"pulses 700", pulseTrain(700), 700, 0, 0.7f},
        {"sine 100 Hz", sine(100.0), 480, 1, 0.0f},    {"sine 150 Hz", sine(150.0), 320, 1, 0.0f},
    };
    for (const auto &c : cases) {
        const pitchEstimate p = noiseReducerPitch(c.history.data(), 0, 0.0f);
        EXPECT_NEAR(p.period, c.period, c.tolerance) << c.name;
        EXPECT_GT(p.gain, c.minimumGain) << c.name;
        EXPECT_LE(p.gain, 1.0f) << c.name;
    }
}

TEST(NoiseReducerPitch, SilenceGivesTheLongestSearchedPeriodAndNoGain)
{
    const std::vector<float> silence(pitchHistorySize, 0.0f);
    // A strong previous estimate (400 at gain 0.9) is passed in to show that it does not carry
    // over into silence.
    const pitchEstimate p = noiseReducerPitch(silence.data(), 400, 0.9f);
    EXPECT_EQ(p.period, 766);
    EXPECT_EQ(p.gain, 0.0f);
}

TEST(NoiseReducerPitch, NoiseStaysWithinThePeriodRangeAndTheGainWithinZeroToOne)
{
    std::mt19937 random(11);
    std::normal_distribution<float> normal(0.0f, 3000.0f);
    // Reaches beyond the 60 to 767 allowed for results, so an out-of-range previous period is
    // covered as well.
    std::uniform_int_distribution<int> previous(0, 800);
    std::uniform_real_distribution<float> gain(0.0f, 1.0f);
    std::vector<float> h(pitchHistorySize);
    for (int run = 0; run < 1000; ++run) {
        for (float &v : h) v = normal(random);
        const pitchEstimate p = noiseReducerPitch(h.data(), previous(random), gain(random));
        ASSERT_GE(p.period, 60) << run;
        ASSERT_LE(p.period, 767) << run;
        ASSERT_GE(p.gain, 0.0f) << run;
        ASSERT_LE(p.gain, 1.0f) << run;
    }
}

TEST(NoiseReducerPitch, LevinsonOfAFirstOrderProcessFindsItsCoefficient)
{
    // ac of x[n] = 0.5 x[n-1] + e: ac[k] = 0.5^k (times the variance).
    const float ac[5] = {1.0f, 0.5f, 0.25f, 0.125f, 0.0625f};
    float a[4];
    // The predictor has the sign of the error filter x[n] + a[0] x[n-1] + ..., hence -0.5. The
    // next step's remainder is 0.25 - 0.5 * 0.5 = 0, so the other coefficients stay 0.
    levinsonPredictor(a, ac);
    EXPECT_NEAR(a[0], -0.5f, 1e-6);
    for (int k = 1; k < 4; ++k) EXPECT_NEAR(a[k], 0.0f, 1e-6);
    // With zero energy there is nothing to divide by; the result must be zeros, not NaN.
    const float zero[5] = {};
    levinsonPredictor(a, zero);
    for (float v : a) EXPECT_EQ(v, 0.0f);
}

} // namespace
} // namespace vc
