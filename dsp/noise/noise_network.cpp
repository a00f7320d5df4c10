/*
 * Evaluates the noise reducer's network for one frame, turning 42 features into 22 band gains and
 * a voice probability. runNetwork chains the layers: the dense features drive the voice layer,
 * then the noise and gain layers take the fresh states of earlier layers together with the raw
 * features. Both layer kinds gather their weighted sums in accumulateRows, scale them by 1/256 and
 * finish in activate. The three state vectors are the only memory between calls, so frames must
 * arrive in order. A model has to pass noiseReducerModelFits first, because buffer sizes and
 * offsets are fixed here.
 */
#include "dsp/noise/noise_network.h"

#include <algorithm>
#include <cmath>

namespace vc
{

// Entries 70, 170 and 190 carry the last digits the trained models expect.
const std::array<float, 201> tanhTable = {
    0.000000f, 0.039979f, 0.079830f, 0.119427f, 0.158649f, 0.197375f, 0.235496f, 0.272905f, 0.309507f, 0.345214f,
    0.379949f, 0.413644f, 0.446244f, 0.477700f, 0.507977f, 0.537050f, 0.564900f, 0.591519f, 0.616909f, 0.641077f,
    0.664037f, 0.685809f, 0.706419f, 0.725897f, 0.744277f, 0.761594f, 0.777888f, 0.793199f, 0.807569f, 0.821040f,
    0.833655f, 0.845456f, 0.856485f, 0.866784f, 0.876393f, 0.885352f, 0.893698f, 0.901468f, 0.908698f, 0.915420f,
    0.921669f, 0.927473f, 0.932862f, 0.937863f, 0.942503f, 0.946806f, 0.950795f, 0.954492f, 0.957917f, 0.961090f,
    0.964028f, 0.966747f, 0.969265f, 0.971594f, 0.973749f, 0.975743f, 0.977587f, 0.979293f, 0.980869f, 0.982327f,
    0.983675f, 0.984921f, 0.986072f, 0.987136f, 0.988119f, 0.989027f, 0.989867f, 0.990642f, 0.991359f, 0.992020f,
    0.992631f, 0.993196f, 0.993718f, 0.994199f, 0.994644f, 0.995055f, 0.995434f, 0.995784f, 0.996108f, 0.996407f,
    0.996682f, 0.996937f, 0.997172f, 0.997389f, 0.997590f, 0.997775f, 0.997946f, 0.998104f, 0.998249f, 0.998384f,
    0.998508f, 0.998623f, 0.998728f, 0.998826f, 0.998916f, 0.999000f, 0.999076f, 0.999147f, 0.999213f, 0.999273f,
    0.999329f, 0.999381f, 0.999428f, 0.999472f, 0.999513f, 0.999550f, 0.999585f, 0.999617f, 0.999646f, 0.999673f,
    0.999699f, 0.999722f, 0.999743f, 0.999763f, 0.999781f, 0.999798f, 0.999813f, 0.999828f, 0.999841f, 0.999853f,
    0.999865f, 0.999875f, 0.999885f, 0.999893f, 0.999902f, 0.999909f, 0.999916f, 0.999923f, 0.999929f, 0.999934f,
    0.999939f, 0.999944f, 0.999948f, 0.999952f, 0.999956f, 0.999959f, 0.999962f, 0.999965f, 0.999968f, 0.999970f,
    0.999973f, 0.999975f, 0.999977f, 0.999978f, 0.999980f, 0.999982f, 0.999983f, 0.999984f, 0.999986f, 0.999987f,
    0.999988f, 0.999989f, 0.999990f, 0.999990f, 0.999991f, 0.999992f, 0.999992f, 0.999993f, 0.999994f, 0.999994f,
    0.999994f, 0.999995f, 0.999995f, 0.999996f, 0.999996f, 0.999996f, 0.999997f, 0.999997f, 0.999997f, 0.999997f,
    0.999997f, 0.999998f, 0.999998f, 0.999998f, 0.999998f, 0.999998f, 0.999998f, 0.999999f, 0.999999f, 0.999999f,
    0.999999f, 0.999999f, 0.999999f, 0.999999f, 0.999999f, 0.999999f, 0.999999f, 0.999999f, 0.999999f, 0.999999f,
    1.000000f, 1.000000f, 1.000000f, 1.000000f, 1.000000f, 1.000000f, 1.000000f, 1.000000f, 1.000000f, 1.000000f,
    1.000000f};

namespace
{

// Sizes the stack buffers of runRecurrentLayer, so no recurrent layer may have more outputs than
// this; raise it before widening the layout.
constexpr int maxCells = 96;              // the widest layer of the layout
// Applied to the finished sum, bias included: a stored 64 acts as 0.25, and an int8 entry spans
// -0.5 to about 0.496.
constexpr float layerScale = 0.00390625f; // 1/256

void activate(float *values, std::int32_t count, std::int32_t activation) noexcept
{
    switch (activation) {
    case activationTanh:
        for (std::int32_t i = 0; i < count; ++i) values[i] = tanhApprox(values[i]);
        break;
    case activationSigmoid:
        for (std::int32_t i = 0; i < count; ++i) values[i] = sigmoidApprox(values[i]);
        break;
    case activationRelu:
        // With 0 as the first argument std::max also yields 0 for NaN, since 0 < NaN is false;
        // swapping the arguments would let NaN through.
        for (std::int32_t i = 0; i < count; ++i) values[i] = std::max(0.0f, values[i]);
        break;
    default:
        break;
    }
}

// The null test comes first, so a layer that is absent is rejected before its fields are read.
bool fits(const fullLayer *layer, std::int32_t inputs, std::int32_t outputs) noexcept
{
    return layer && layer->bias && layer->weights && layer->inputs == inputs && layer->outputs == outputs;
}

bool fits(const recurrentLayer *layer, std::int32_t inputs, std::int32_t outputs) noexcept
{
    return layer && layer->bias && layer->inputWeights && layer->stateWeights && layer->inputs == inputs &&
           layer->outputs == outputs;
}

} // namespace

// The literals mirror the buffers and copy offsets in runNetwork: 90 is 24 dense + 24 voice + 42
// features, 114 is 24 voice + 48 noise + 42 features. The size fields are tested as well as the
// layers because noiseReducerCreate sizes the state vectors from them.
bool noiseReducerModelFits(const noiseReducerModel &m) noexcept
{
    return m.featureLayerSize == 24 && m.voiceLayerSize == 24 && m.noiseLayerSize == 48 && m.gainLayerSize == 96 &&
           m.gainOutputSize == noiseBandCount && m.voiceOutputSize == 1 &&
           fits(m.featureLayer, noiseFeatureCount, 24) && fits(m.voiceLayer, 24, 24) && fits(m.noiseLayer, 90, 48) &&
           fits(m.gainLayer, 114, 96) && fits(m.gainOutput, 96, noiseBandCount) && fits(m.voiceOutput, 24, 1);
}

float tanhApprox(float x) noexcept
{
    // Written so that NaN fails both comparisons' negations and lands on 1.
    if (!(x < 8.0f)) return 1.0f;
    if (!(x > -8.0f)) return -1.0f;
    float sign = 1.0f;
    if (x < 0.0f) {
        x = -x;
        sign = -1.0f;
    }
    // Rounds to the nearest table step; the range tests above keep i within 0 to 200 and d within
    // about 0.02 of zero. For x = 0.5, i = 13, d = -0.02 and y = 0.4777, and the correction gives
    // about 0.46212.
    const int i = static_cast<int>(std::floor(0.5f + 25.0f * x));
    const float d = x - 0.04f * static_cast<float>(i);
    const float y = tanhTable[static_cast<std::size_t>(i)];
    return sign * (y + d * (1.0f - y * y) * (1.0f - y * d));
}

// Uses the identity sigmoid(x) = (1 + tanh(x / 2)) / 2, so it reaches exactly 1 from x = 16 and
// exactly 0 from x = -16; NaN gives 1.
float sigmoidApprox(float x) noexcept { return 0.5f + 0.5f * tanhApprox(0.5f * x); }

namespace
{

// The sums run input by input over the weight rows (contiguous, so they
// vectorise; int8 may alias anything, hence restrict); the order of additions
// within a sum is free.
void accumulateRows(float *__restrict sums, const std::int8_t *__restrict weights, std::int32_t stride,
                    std::int32_t width, const float *input, std::int32_t inputs) noexcept
{
    // Adds to sums without clearing them, so callers load the bias first. stride is the distance
    // between rows and width the part of each row used; a width below the stride picks out single
    // gates.
    for (std::int32_t j = 0; j < inputs; ++j) {
        const std::int8_t *row = weights + j * stride;
        const float x = input[j];
        for (std::int32_t i = 0; i < width; ++i) sums[i] += static_cast<float>(row[i]) * x;
    }
}

} // namespace

// The output is filled with the bias before the input is read, so the two arrays must not overlap.
void runFullLayer(const fullLayer &layer, float *output, const float *input) noexcept
{
    const std::int32_t n = layer.outputs;
    for (std::int32_t i = 0; i < n; ++i) output[i] = layer.bias[i];
    accumulateRows(output, layer.weights, n, n, input, layer.inputs);
    for (std::int32_t i = 0; i < n; ++i) output[i] *= layerScale;
    activate(output, n, layer.activation);
}

void runRecurrentLayer(const recurrentLayer &layer, float *state, const float *input) noexcept
{
    const std::int32_t n = layer.outputs;
    const std::int32_t stride = 3 * n;
    float sums[3 * maxCells];
    float resetState[maxCells];
    for (std::int32_t i = 0; i < stride; ++i) sums[i] = layer.bias[i];
    accumulateRows(sums, layer.inputWeights, stride, stride, input, layer.inputs);
    // Only the two gates take the plain previous state, hence the width of 2n. The candidate part
    // keeps its bias and input sum until the reset gate is known.
    accumulateRows(sums, layer.stateWeights, stride, 2 * n, state, n);
    float *update = sums;
    float *reset = sums + n;
    float *candidate = sums + 2 * n;
    // Scales and squashes the gates alone; the candidate sums behind them must stay unscaled
    // because more weighted terms are still to be added.
    for (std::int32_t i = 0; i < 2 * n; ++i) sums[i] = sigmoidApprox(sums[i] * layerScale);
    for (std::int32_t j = 0; j < n; ++j) resetState[j] = state[j] * reset[j];
    // Starts 2n into each row, at the candidate's weights, and completes its sum with the
    // reset-scaled state.
    accumulateRows(candidate, layer.stateWeights + 2 * n, stride, n, resetState, n);
    for (std::int32_t i = 0; i < n; ++i) candidate[i] *= layerScale;
    activate(candidate, n, layer.activation);
    // The state is overwritten only here, after its last other use. An update gate near 1 keeps
    // the old value: with gate 0.75, state 2 and candidate 1 the cell becomes 1.75.
    for (std::int32_t i = 0; i < n; ++i) state[i] = update[i] * state[i] + (1.0f - update[i]) * candidate[i];
}

float runNetwork(noiseReducerNetworkState &state, float *gains, const float *features) noexcept
{
    const noiseReducerModel &m = *state.model;
    float dense[24];
    float voice = 0.0f;
    // Sized for the gain layer, the larger of the two joined inputs, and reused for both.
    float input[114];
    float *voiceState = state.voiceState.data();
    float *noiseState = state.noiseState.data();
    float *gainState = state.gainState.data();

    runFullLayer(*m.featureLayer, dense, features);
    runRecurrentLayer(*m.voiceLayer, voiceState, dense);
    // Reads the voice state just updated, so the probability belongs to this frame and not the one
    // before.
    runFullLayer(*m.voiceOutput, &voice, voiceState);

    // The order of the parts is fixed by the weight layout: dense at 0, voice state at 24,
    // features at 48. Changing it would pair inputs with the wrong weights.
    std::copy_n(dense, 24, input);
    std::copy_n(voiceState, 24, input + 24);
    std::copy_n(features, noiseFeatureCount, input + 48);
    runRecurrentLayer(*m.noiseLayer, noiseState, input);

    // Here the dense output is left out: voice state at 0, noise state at 24, features at 72.
    std::copy_n(voiceState, 24, input);
    std::copy_n(noiseState, 48, input + 24);
    std::copy_n(features, noiseFeatureCount, input + 72);
    runRecurrentLayer(*m.gainLayer, gainState, input);

    runFullLayer(*m.gainOutput, gains, gainState);
    return voice;
}

} // namespace vc
