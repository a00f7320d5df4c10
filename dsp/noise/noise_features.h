#pragma once
// The feature step of the noise reducer: one 512-sample frame high-passed,
// analysed against the previous one and its pitch-delayed copy, and reduced to
// the network's 42 features. The reducer runs it on every frame; the model
// trainer's feature tool runs it alone, so training sees exactly what the engine
// computes. Updates the state's analysis, pitch and cepstral memories.
#include "dsp/noise/noise_reducer_state.h"

#include <array>

namespace vc
{

// Samples at the reducer's scale (full scale about +-32000) beyond this are
// clamped: 50 dB of headroom, while Ex * Ep stays finite in single precision.
constexpr float noiseInputLimit = 1e7f;

// Below this summed band energy a frame is silent.
constexpr float noiseSilenceEnergy = 0.04f;

struct noiseFrameAnalysis {
    noiseSpectrum X;     // the frame's spectrum
    noiseSpectrum P;     // the pitch-delayed spectrum
    noiseBandValues Ex;  // band energies of X
    noiseBandValues Ep;  // of P
    noiseBandValues Exp; // normalised band correlations of X and P
    std::array<float, noiseFeatureCount> features;
    bool silent; // features all 0; the network must not run
};

// in: 512 samples. Non-finite samples count as 0, others are clamped to
// +-noiseInputLimit, so nothing non-finite ever reaches the memories.
void noiseReducerFeatures(noiseReducer &state, const float *in, noiseFrameAnalysis &out) noexcept;

} // namespace vc
