/*
 * Checks the network's arithmetic from the bottom up: the tanh table and its approximation against
 * the library's tanh, single layers against sums worked out by hand, then whole models through
 * runNetwork. The whole-model tests set up the state themselves: they point it at a model and size
 * the three recurrent vectors to 24, 48 and 96 zeros before the first frame. Each frame takes 42
 * features and yields 22 gains plus the returned voice probability. The recurrent vectors carry
 * over between calls, so frames must be played in order from a zero state.
 */
#include "dsp/noise/noise_network.h"
#include "dsp/noise/noise_reducer.h"
#include "dsp/noise/builtin_model_fixture.h"
#include "dsp/noise/zero_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace vc
{
namespace
{

TEST(NoiseNetworkTanh, TableHoldsTanhToSixPlacesApartFromItsThreeEntries)
{
    // Entry i stands for 0.04 * i, so entry 200 is tanh(8). Plain rounding would give 0.992632 at
    // entry 70 (tanh 2.8), 0.999998 at entry 170 (tanh 6.8) and 0.999999 at entry 190 (tanh 7.6);
    // the table holds other values there. From entry 191 on, rounding gives 1 anyway.
    for (int i = 0; i <= 200; ++i) {
        double expected = std::round(std::tanh(0.04 * i) * 1e6) / 1e6;
        if (i == 70) expected = 0.992631;
        if (i == 170) expected = 0.999997;
        if (i >= 190) expected = 1.0;
        // The tolerance lets through the float rounding of a six-place decimal (at most 3e-8 below
        // 1) but not a difference of one in the sixth place.
        EXPECT_NEAR(tanhTable[static_cast<std::size_t>(i)], expected, 5e-8) << "entry " << i;
    }
}

TEST(NoiseNetworkTanh, EdgesAndTheTableEntryAtOne)
{
    EXPECT_EQ(tanhApprox(0.0f), 0.0f);
    EXPECT_EQ(tanhApprox(8.0f), 1.0f);
    // NaN must come out as a definite 1, the same as the upper edge, so it does not travel on
    // through a layer.
    EXPECT_EQ(tanhApprox(std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_EQ(tanhApprox(-8.0f), -1.0f);
    EXPECT_FLOAT_EQ(tanhApprox(1.0f), 0.761594f);
    EXPECT_EQ(sigmoidApprox(0.0f), 0.5f);
}

TEST(NoiseNetworkTanh, WithinFourMillionthsOfTanhOverItsRange)
{
    double worst = 0.0;
    // Steps of 1e-4 put 400 points between neighbouring table entries, so the error between
    // entries is measured too. Counting in integers keeps the step from drifting.
    for (int i = -80000; i <= 80000; ++i) {
        const float x = static_cast<float>(i) * 1e-4f;
        worst = std::max(worst, std::abs(static_cast<double>(tanhApprox(x)) - std::tanh(static_cast<double>(x))));
    }
    EXPECT_LE(worst, 4e-6);
}

// Two inputs, two outputs, weights by hand: s_i = b_i + sum_j w[j*2+i] x_j, over 256.
TEST(NoiseNetworkLayers, FullLayerSumsInputMajorWeightsOverTwoHundredFiftySix)
{
    const std::int8_t bias[2] = {10, -20};
    // The weights are unequal so that a transposed read shows: it would give 28 and -46 instead of
    // the 36 and -48 expected before the division by 256.
    const std::int8_t weights[4] = {1, 2, 3, -4}; // (j0->o0, j0->o1, j1->o0, j1->o1)
    const float input[2] = {2.0f, 8.0f};
    float out[2];
    fullLayer layer{bias, weights, 2, 2, 99}; // unknown code: linear
    runFullLayer(layer, out, input);
    EXPECT_FLOAT_EQ(out[0], (10 + 1 * 2 + 3 * 8) / 256.0f);
    EXPECT_FLOAT_EQ(out[1], (-20 + 2 * 2 - 4 * 8) / 256.0f);
    // The same sums, 36 and -48, go through each activation: relu keeps 36/256 and turns the
    // negative one into 0.
    layer.activation = activationRelu;
    runFullLayer(layer, out, input);
    EXPECT_FLOAT_EQ(out[0], 36 / 256.0f);
    EXPECT_EQ(out[1], 0.0f);
    layer.activation = activationTanh;
    runFullLayer(layer, out, input);
    EXPECT_NEAR(out[0], std::tanh(36 / 256.0), 4e-6);
    // The sigmoid of -48/256 is about 0.453.
    layer.activation = activationSigmoid;
    runFullLayer(layer, out, input);
    EXPECT_NEAR(out[1], 1.0 / (1.0 + std::exp(48 / 256.0)), 4e-6);
}

// One cell with one input: the reset gate multiplies the state before the
// candidate's state weight (a cell that applied it after the product, as
// nn.GRU does, would differ because the candidate has a bias).
TEST(NoiseNetworkLayers, RecurrentCellScalesTheStateByTheResetBeforeItsWeight)
{
    const std::int8_t bias[3] = {64, -128, 100}; // update, reset, candidate
    const std::int8_t inputWeights[3] = {32, 16, -50};
    const std::int8_t stateWeights[3] = {-64, 127, 90};
    const double x = 1.5;
    const double h = 0.75;
    auto sigmoid = [](double v) { return 1.0 / (1.0 + std::exp(-v)); };
    // With these numbers z = sigmoid(64/256), about 0.562, r = sigmoid(-8.75/256), about 0.491,
    // and c is about 58.2/256 = 0.227. The update gate weights the old state, not the candidate,
    // so the new state is 0.562 * 0.75 + 0.438 * 0.227, about 0.521.
    const double z = sigmoid((64 + 32 * x - 64 * h) / 256);
    const double r = sigmoid((-128 + 16 * x + 127 * h) / 256);
    const double c = std::max(0.0, (100 - 50 * x + 90 * h * r) / 256);
    const double expected = z * h + (1 - z) * c;

    recurrentLayer layer{bias, inputWeights, stateWeights, 1, 1, activationRelu};
    float state = static_cast<float>(h);
    const float input = static_cast<float>(x);
    runRecurrentLayer(layer, &state, &input);
    EXPECT_NEAR(state, expected, 1e-5);

    layer.activation = 7; // linear candidate
    // The first run wrote its result over the state, so the start value has to be put back.
    state = static_cast<float>(h);
    runRecurrentLayer(layer, &state, &input);
    EXPECT_NEAR(state, z * h + (1 - z) * ((100 - 50 * x + 90 * h * r) / 256), 1e-5);
}

TEST(NoiseNetworkModel, ZeroModelGivesHalfEverywhereAndKeepsItsStatesAtZero)
{
    noiseReducerNetworkState state;
    state.model = &test::zeroModel();
    state.voiceState.assign(24, 0.0f);
    state.noiseState.assign(48, 0.0f);
    state.gainState.assign(96, 0.0f);
    std::mt19937 random(3);
    std::normal_distribution<float> normal(0.0f, 5.0f);
    for (int frame = 0; frame < 5; ++frame) {
        float features[42];
        // Random features show that the input has no influence: every weighted sum is 0, the gates
        // are 0.5 and the candidate is 0, so a zero state stays zero.
        for (float &f : features) f = normal(random);
        float gains[22];
        EXPECT_EQ(runNetwork(state, gains, features), 0.5f);
        for (float g : gains) EXPECT_EQ(g, 0.5f);
    }
    for (float v : state.voiceState) EXPECT_EQ(v, 0.0f);
    for (float v : state.noiseState) EXPECT_EQ(v, 0.0f);
    for (float v : state.gainState) EXPECT_EQ(v, 0.0f);
}

// The exporter's float32 emulation of the int8 arithmetic over held-out frames:
// a layout or transposition slip between exporter and engine shows here.
TEST(NoiseNetworkModel, BuiltInModelMatchesTheExportersEmulation)
{
    ASSERT_TRUE(noiseReducerModelFits(noiseReducerBuiltInModel));
    noiseReducerNetworkState state;
    state.model = &noiseReducerBuiltInModel;
    state.voiceState.assign(24, 0.0f);
    state.noiseState.assign(48, 0.0f);
    state.gainState.assign(96, 0.0f);
    double worst = 0.0;
    for (std::size_t frame = 0; frame < std::size(builtInFixtureFeatures); ++frame) {
        float gains[22];
        // The state is kept from frame to frame, so an error in a recurrent layer can build up
        // over the fixture instead of showing in one frame only.
        const float voice = runNetwork(state, gains, builtInFixtureFeatures[frame]);
        for (int b = 0; b < 22; ++b)
            worst = std::max(worst, std::abs(double(gains[b]) - builtInFixtureOutputs[frame][b]));
        // Columns 0 to 21 of a fixture row are the gains, column 22 is the voice probability.
        worst = std::max(worst, std::abs(double(voice) - builtInFixtureOutputs[frame][22]));
    }
    EXPECT_LE(worst, 1e-4);
}

TEST(NoiseNetworkModel, BuiltInModelIsTrainedNotBlank)
{
    // A zero or constant set would give the same gains for every frame.
    noiseReducerNetworkState state;
    state.model = &noiseReducerBuiltInModel;
    state.voiceState.assign(24, 0.0f);
    state.noiseState.assign(48, 0.0f);
    state.gainState.assign(96, 0.0f);
    // Started at the opposite ends of the gain range, so the first gain seen replaces both. The
    // spread is taken over all bands and frames together.
    float low = 1.0f;
    float high = 0.0f;
    for (const auto &features : builtInFixtureFeatures) {
        float gains[22];
        runNetwork(state, gains, features);
        for (float g : gains) {
            low = std::min(low, g);
            high = std::max(high, g);
        }
    }
    EXPECT_GT(high - low, 0.3f);
}

} // namespace
} // namespace vc
