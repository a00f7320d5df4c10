/*
 * Runs the whole reducer over synthetic signals and compares the output either with a model of its
 * input high-pass delayed by one frame, or bit for bit with a second run that must behave the
 * same. A reducer carries filter, overlap and recurrent state from frame to frame, so each run
 * starts with a fresh one and feeds frames in order. Where the expected level has to be known in
 * advance, the all-zero model fixes every network gain at 0.5; otherwise a null model selects the
 * built-in one.
 */
#include "dsp/noise/noise_features.h"
#include "dsp/noise/noise_reducer.h"
#include "dsp/noise/zero_model.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace vc
{
namespace
{

// Ties the create and destroy functions to unique_ptr, so a failed assertion that leaves a test
// early still frees the reducer.
struct reducerDeleter {
    void operator()(noiseReducer *r) const noexcept { noiseReducerDestroy(r); }
};
using reducerPtr = std::unique_ptr<noiseReducer, reducerDeleter>;

reducerPtr makeReducer(const noiseReducerModel *model)
{
    reducerPtr r(noiseReducerCreate(model));
    // ASSERT_TRUE cannot be used here, since it returns without a value. A null reducer is
    // therefore reported, but the caller goes on.
    EXPECT_TRUE(r);
    return r;
}

// The whole signal through the reducer frame by frame; probabilities per frame.
std::vector<float> run(noiseReducer *r, const std::vector<float> &in, float strength,
                       std::vector<float> *voice = nullptr)
{
    // Samples after the last whole frame are not processed and stay 0 in the output.
    std::vector<float> out(in.size());
    for (std::size_t f = 0; f + noiseFrameSize <= in.size(); f += noiseFrameSize) {
        const float p = noiseReducerProcessFrame(r, out.data() + f, in.data() + f, strength);
        if (voice) voice->push_back(p);
    }
    return out;
}

std::vector<float> tone(double hz, double amplitude, std::size_t n, double phase = 0.0)
{
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / 48000.0 + phase));
    return x;
}

// The input high-pass as the reducer runs it (single-precision coefficients and
// memories, double arithmetic), delayed by one frame.
std::vector<double> highPassedDelayed(const std::vector<float> &x)
{
    std::vector<double> y(x.size(), 0.0);
    float m0 = 0.0f;
    float m1 = 0.0f;
    // Input sample i lands one frame later, so the first frame of y stays 0 and the last input
    // frame is not used.
    for (std::size_t i = 0; i + noiseFrameSize < x.size(); ++i) {
        const double v = x[i];
        const double out = v + m0;
        // The numerator is 1, -2, 1, which sums to 0, so a constant input dies away. Rounding both
        // memories to float at each step follows the reducer closely enough for the -120 dB
        // comparison.
        m0 = static_cast<float>(m1 + (-2.0 * v + double(1.99599f) * out));
        m1 = static_cast<float>(v - double(0.996f) * out);
        y[i + noiseFrameSize] = static_cast<float>(out);
    }
    return y;
}

// The complex amplitude of a tone at hz over [from, to).
std::complex<double> projection(const std::vector<double> &x, double hz, std::size_t from, std::size_t to)
{
    // Multiplying by the opposite rotation turns the tone into a constant, while other frequencies
    // average out. A real tone of amplitude A leaves A/2, hence the factor 2. The phase counts
    // from sample 0 rather than from the start of the range, so projections of two signals can be
    // divided to get gain and phase shift.
    std::complex<double> sum;
    for (std::size_t i = from; i < to; ++i) sum += x[i] * std::polar(1.0, -2 * std::numbers::pi * hz * i / 48000.0);
    return sum * (2.0 / static_cast<double>(to - from));
}

std::vector<double> widen(const std::vector<float> &x) { return {x.begin(), x.end()}; }

TEST(NoiseReducer, ZerosGiveZerosAndProbabilityZero)
{
    auto r = makeReducer(nullptr);
    std::vector<float> voice;
    const auto out = run(r.get(), std::vector<float>(20 * noiseFrameSize, 0.0f), 100.0f, &voice);
    for (float v : out) ASSERT_EQ(v, 0.0f);
    // Exactly 0, which a sigmoid of moderate input would not give: the probability of a silent
    // frame does not come from the network.
    for (float p : voice) ASSERT_EQ(p, 0.0f);
}

TEST(NoiseReducer, SilentFramesPassTheHighPassedInputOneFrameLate)
{
    auto r = makeReducer(nullptr);
    const auto in = tone(440.0, 0.2, 40 * noiseFrameSize); // summed band energy about 0.01
    std::vector<float> voice;
    // Full strength on purpose: a silent frame must pass without any reduction.
    const auto out = run(r.get(), in, 100.0f, &voice);
    const auto expected = highPassedDelayed(in);
    double error = 0.0;
    double power = 0.0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        error += (out[i] - expected[i]) * (out[i] - expected[i]);
        power += expected[i] * expected[i];
    }
    // The error is taken relative to the signal's own power, because the signal itself is tiny.
    EXPECT_LE(10 * std::log10(error / power), -120.0);
    for (float p : voice) EXPECT_EQ(p, 0.0f);
}

TEST(NoiseReducer, SilenceThresholdSitsAtSummedBandEnergyFourHundredths)
{
    // From a zero state the first frame's energy scales with the square of its level.
    std::mt19937 random(5);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> frame(noiseFrameSize);
    for (float &v : frame) v = normal(random);
    // A bare reducer in its start state, used only to measure the frame's summed band energy at
    // level 1.
    noiseReducer probe;
    noiseFrameAnalysis a;
    noiseReducerFeatures(probe, frame.data(), a);
    float energy = 0.0f;
    for (float e : a.Ex) energy += e;

    // The factor applies to the energy, so the samples are scaled by its square root. One percent
    // above the threshold the zero model runs and answers 0.5; one percent below, the frame counts
    // as silent and gives 0.
    for (const auto &[factor, expected] : {std::pair{1.01f, 0.5f}, std::pair{0.99f, 0.0f}}) {
        const float scale = std::sqrt(noiseSilenceEnergy / energy * factor);
        std::vector<float> scaled(frame);
        for (float &v : scaled) v *= scale;
        // A new reducer for each level, because the measured energy holds only from the zero
        // state.
        auto r = makeReducer(&test::zeroModel());
        std::vector<float> out(noiseFrameSize);
        EXPECT_EQ(noiseReducerProcessFrame(r.get(), out.data(), scaled.data(), 100.0f), expected) << factor;
    }
}

// With every network gain 0.5, strength s gives the band gain 1 - s/2; the pitch
// filter keeps a steady tone's phase, so the tone leaves exactly one frame late.
TEST(NoiseReducer, StrengthBlendsTheGainsAndBinsAboveTheBandsAreRemoved)
{
    const std::size_t n = 60 * noiseFrameSize;
    auto in = tone(1000.0, 16000.0, n);
    // 20 kHz lies above the bands, so no band gain covers it and it must vanish even at strength
    // 0.
    const auto high = tone(20000.0, 1000.0, n, 0.3);
    for (std::size_t i = 0; i < n; ++i) in[i] += high[i];
    const auto reference = highPassedDelayed(in);
    // Skips the first 20 frames, so the start of the filters and of the overlap does not enter the
    // measurement.
    const std::size_t from = 20 * noiseFrameSize;
    const std::size_t to = n - noiseFrameSize;
    // Strength 50 gives 1 - 0.25 = 0.75, which is -2.50 dB; strength 100 gives 0.5, which is -6.02
    // dB.
    for (const auto &[strength, db] : {std::pair{0.0f, 0.0}, std::pair{50.0f, -2.50}, std::pair{100.0f, -6.02}}) {
        auto r = makeReducer(&test::zeroModel());
        const auto out = widen(run(r.get(), in, strength));
        const auto ratio = projection(out, 1000.0, from, to) / projection(reference, 1000.0, from, to);
        EXPECT_NEAR(20 * std::log10(std::abs(ratio)), db, 0.1) << strength;
        EXPECT_NEAR(std::arg(ratio), 0.0, 0.01) << strength; // a sample off would be 0.13 rad
        const double highDb = 20 * std::log10(std::abs(projection(out, 20000.0, from, to)) /
                                              std::abs(projection(reference, 20000.0, from, to)));
        EXPECT_LE(highDb, -60.0) << strength;
    }
}

TEST(NoiseReducer, InPlaceEqualsSeparateArraysBitForBit)
{
    std::mt19937 random(9);
    std::normal_distribution<float> normal(0.0f, 3000.0f);
    std::vector<float> in(30 * noiseFrameSize);
    for (float &v : in) v = normal(random);
    auto a = makeReducer(nullptr);
    auto b = makeReducer(nullptr);
    const auto separate = run(a.get(), in, 80.0f);
    std::vector<float> inPlace(in);
    // Input and output are the same memory here, so this matches only if no input sample is
    // overwritten before it has been read.
    for (std::size_t f = 0; f < inPlace.size(); f += noiseFrameSize)
        noiseReducerProcessFrame(b.get(), inPlace.data() + f, inPlace.data() + f, 80.0f);
    EXPECT_EQ(0, std::memcmp(separate.data(), inPlace.data(), separate.size() * sizeof(float)));
}

// One bad sample must not latch non-finite values into the filter, the overlap
// tail, the gains or the recurrent states: the run equals one with the sample
// replaced by what the reducer reads it as.
TEST(NoiseReducer, NonFiniteAndHugeSamplesReadAsZeroAndTheClamp)
{
    std::mt19937 random(13);
    std::normal_distribution<float> normal(0.0f, 3000.0f);
    std::vector<float> base(40 * noiseFrameSize);
    for (float &v : base) v = normal(random);
    // Sample 100 of frame 5: the reducer already has a history by then, and 34 more frames follow
    // in which a lasting effect would show.
    const std::size_t at = 5 * noiseFrameSize + 100;
    const float inf = std::numeric_limits<float>::infinity();
    // Infinities read as 0 just like NaN, while finite values that are too large go to the limit
    // with their sign kept.
    const struct {
        float bad;
        float readAs;
    } cases[] = {{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                 {inf, 0.0f},
                 {-inf, 0.0f},
                 {1e30f, noiseInputLimit},
                 {-1e30f, -noiseInputLimit}};
    for (const auto &c : cases) {
        auto bad = base;
        bad[at] = c.bad;
        auto good = base;
        good[at] = c.readAs;
        auto a = makeReducer(nullptr);
        auto b = makeReducer(nullptr);
        const auto outBad = run(a.get(), bad, 100.0f);
        const auto outGood = run(b.get(), good, 100.0f);
        for (float v : outBad) ASSERT_TRUE(std::isfinite(v)) << c.bad;
        EXPECT_EQ(0, std::memcmp(outBad.data(), outGood.data(), outBad.size() * sizeof(float))) << c.bad;
        // Looked at directly, because finite output does not prove a finite state: tanhApprox, for
        // one, turns NaN into 1.
        for (float v : a->network.gainState) ASSERT_TRUE(std::isfinite(v)) << c.bad;
    }
}

TEST(NoiseReducer, StrengthOutsideItsRangeIsClampedAndNaNMeansEighty)
{
    std::mt19937 random(17);
    std::normal_distribution<float> normal(0.0f, 3000.0f);
    std::vector<float> in(20 * noiseFrameSize);
    for (float &v : in) v = normal(random);
    // Infinity is clamped like any large number. NaN has no place in the order, so it needs a
    // value of its own, 80.
    const struct {
        float given;
        float actsAs;
    } cases[] = {{std::numeric_limits<float>::quiet_NaN(), 80.0f},
                 {-5.0f, 0.0f},
                 {250.0f, 100.0f},
                 {std::numeric_limits<float>::infinity(), 100.0f}};
    for (const auto &c : cases) {
        auto a = makeReducer(nullptr);
        auto b = makeReducer(nullptr);
        const auto given = run(a.get(), in, c.given);
        const auto expected = run(b.get(), in, c.actsAs);
        EXPECT_EQ(0, std::memcmp(given.data(), expected.data(), given.size() * sizeof(float))) << c.given;
    }
}

TEST(NoiseReducer, RefusesAModelWhoseLayersMissTheLayout)
{
    const noiseReducerModel &good = test::zeroModel();
    // 12 outputs where the layout has 24.
    const fullLayer narrowFeature{good.featureLayer->bias, good.featureLayer->weights, 42, 12, 0};
    // 120 inputs where the layout has 114.
    const recurrentLayer wideGain{
        good.gainLayer->bias, good.gainLayer->inputWeights, good.gainLayer->stateWeights, 120, 96, 2};
    // The sizes are right here; only the weight pointer is null.
    const fullLayer nullWeights{good.gainOutput->bias, nullptr, 96, 22, 1};
    // Each entry starts as a copy of the good model and gets a single defect, so a refusal can be
    // put down to that one. The models only point at the layers above, which therefore have to
    // outlive the loop.
    std::vector<noiseReducerModel> bad(6, good);
    bad[0].featureLayer = &narrowFeature;
    bad[1].gainLayer = &wideGain;
    bad[2].gainOutput = &nullWeights;
    // The noise layer itself is untouched: the size stated in the model (64) no longer agrees with
    // the layer's 48.
    bad[3].noiseLayerSize = 64;
    bad[4].voiceOutput = nullptr;
    bad[5].voiceOutputSize = 2;
    for (std::size_t i = 0; i < bad.size(); ++i) {
        // A new capture for each model, so the count of 1 belongs to this refusal alone.
        test::LogCapture log;
        EXPECT_EQ(noiseReducerCreate(&bad[i]), nullptr) << i;
        EXPECT_EQ(log.count("noise reducer: the model's layer sizes do not fit the network, no reducer made"), 1) << i;
    }
}

} // namespace
} // namespace vc
