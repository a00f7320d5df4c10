#pragma once
// The noise reducer's recurrent network: one dense input layer, three gated
// recurrent layers and two dense output layers over 8-bit weights. Each layer sums
// its bias and weighted inputs in single precision and scales the sum by 1/256
// before the activation, so a trained float weight w is stored as round(256 w).
//
// Models are read-only and shared by every reducer on any thread; a network state
// (the three recurrent vectors) belongs to one reducer and one thread at a time.
#include <array>
#include <cstdint>
#include <vector>

namespace vc
{

// Activation codes stored in each layer; any other code leaves the sums linear.
enum : std::int32_t { activationTanh = 0, activationSigmoid = 1, activationRelu = 2 };

// Dense layer: the weight from input j to output i sits at j * outputs + i.
struct fullLayer {
    const std::int8_t *bias;    // outputs values
    const std::int8_t *weights; // inputs * outputs values
    std::int32_t inputs;
    std::int32_t outputs;
    std::int32_t activation;
};

// Gated recurrent layer of N = outputs cells. Bias and both weight arrays hold
// three parts of N (update gate, reset gate, candidate): the weight from input
// (or state element) j to part g, cell i sits at j * 3N + g * N + i. The reset
// gate scales the previous state before the candidate's state weights.
struct recurrentLayer {
    const std::int8_t *bias;         // 3N values
    const std::int8_t *inputWeights; // inputs * 3N values
    const std::int8_t *stateWeights; // N * 3N values
    std::int32_t inputs;
    std::int32_t outputs;
    std::int32_t activation; // of the candidate; the gates are always sigmoids
};

struct noiseReducerModel {
    std::int32_t featureLayerSize;
    const fullLayer *featureLayer; // 42 -> 24, tanh
    std::int32_t voiceLayerSize;
    const recurrentLayer *voiceLayer; // 24 -> 24, rectifier
    std::int32_t noiseLayerSize;
    const recurrentLayer *noiseLayer; // 90 -> 48, rectifier
    std::int32_t gainLayerSize;
    const recurrentLayer *gainLayer; // 114 -> 96, rectifier
    std::int32_t gainOutputSize;
    const fullLayer *gainOutput; // 96 -> 22, sigmoid
    std::int32_t voiceOutputSize;
    const fullLayer *voiceOutput; // 24 -> 1, sigmoid
};

constexpr int noiseFeatureCount = 42;
constexpr int noiseBandCount = 22;

// The network's memory between frames; the model is borrowed, never owned.
struct noiseReducerNetworkState {
    const noiseReducerModel *model = nullptr;
    std::vector<float> voiceState;
    std::vector<float> noiseState;
    std::vector<float> gainState;
};

// True when every layer of the model has the sizes runNetwork indexes with
// (outputs 24/24/48/96/22/1, inputs 42/24/90/114/96/24) and no array is null.
bool noiseReducerModelFits(const noiseReducerModel &model) noexcept;

// tanh(0.04 i), i = 0 ... 200, to six places.
extern const std::array<float, 201> tanhTable;

// tanh by the table and a third-order correction; 1 for x >= 8 and for NaN, -1 for
// x <= -8. Within 4e-6 of tanh.
float tanhApprox(float x) noexcept;
float sigmoidApprox(float x) noexcept;

// output[0 ... outputs-1] := the layer over input[0 ... inputs-1].
void runFullLayer(const fullLayer &layer, float *output, const float *input) noexcept;

// state[0 ... outputs-1] := the layer's next state from state and input; at most
// 96 outputs (the widest layer of the layout).
void runRecurrentLayer(const recurrentLayer &layer, float *state, const float *input) noexcept;

// gains[0 ... 21] from features[0 ... 41]; updates the three state vectors and
// returns the voice probability. The state's model must fit (noiseReducerModelFits)
// and its vectors must have the model's sizes.
float runNetwork(noiseReducerNetworkState &state, float *gains, const float *features) noexcept;

} // namespace vc
