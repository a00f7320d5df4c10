/*
 * Runs one frame through the whole reducer: analysis, network, pitch filter, band gains and
 * overlap-add. noiseReducerCreate checks the model and zeroes the network states, and
 * noiseReducerProcessFrame then carries those states, the previous band gains and the overlap tail
 * from call to call. Frames must therefore be passed in order, and the model must outlive the
 * reducer, which only borrows it.
 */
#include "dsp/noise/noise_reducer.h"

#include "dsp/noise/noise_features.h"
#include "frame/runtime/engine_log.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace vc
{

namespace
{

constexpr float defaultStrength = 80.0f;

float clampStrength(float strength) noexcept
{
    // std::clamp would pass NaN on, since both its comparisons fail, and every gain would become
    // NaN.
    if (std::isnan(strength)) return defaultStrength;
    return std::clamp(strength, 0.0f, 100.0f);
}

// Brings the periodic part of X back up towards its pitch-delayed copy where the
// network's gain would suppress more than the band's periodicity suggests, then
// restores each band's energy.
void pitchFilter(noiseFrameAnalysis &a, const noiseBandValues &g)
{
    noiseBandValues r;
    for (int b = 0; b < noiseBands; ++b) {
        const auto i = static_cast<std::size_t>(b);
        float v;
        if (a.Exp[i] > g[i]) {
            v = 1.0f;
        } else {
            // Grows with periodicity and falls as the gain nears 1: Exp = 0.5 and g = 0.8 give
            // about 0.19. The 0.001 keeps the divisor above zero when Exp is 1.
            v = a.Exp[i] * a.Exp[i] * (1.0f - g[i] * g[i]) / (0.001f + g[i] * g[i] * (1.0f - a.Exp[i] * a.Exp[i]));
        }
        // The second root brings P to the level of X in this band; the small constant covers a
        // band where P is empty.
        r[i] = std::sqrt(std::clamp(v, 0.0f, 1.0f)) * std::sqrt(a.Ex[i] / (1e-8f + a.Ep[i]));
    }
    float bins[noiseBinCount];
    noiseInterpolateBands(r, bins);
    for (int k = 0; k < noiseBinCount; ++k)
        a.X[static_cast<std::size_t>(k)] += bins[k] * a.P[static_cast<std::size_t>(k)];

    noiseBandValues newEnergy;
    noiseBandEnergy(a.X, newEnergy);
    noiseBandValues norm;
    for (int b = 0; b < noiseBands; ++b) {
        const auto i = static_cast<std::size_t>(b);
        norm[i] = std::sqrt(a.Ex[i] / (1e-8f + newEnergy[i]));
    }
    noiseInterpolateBands(norm, bins);
    for (int k = 0; k < noiseBinCount; ++k) a.X[static_cast<std::size_t>(k)] *= bins[k];
}

} // namespace

noiseReducer *noiseReducerCreate(const noiseReducerModel *model)
{
    if (!model) model = &noiseReducerBuiltInModel;
    // Checked before anything is allocated, and the sizes used for the state vectors below are the
    // ones verified here.
    if (!noiseReducerModelFits(*model)) {
        engineLog().error("noise reducer: the model's layer sizes do not fit the network, no reducer made");
        return nullptr;
    }
    auto *state = new (std::nothrow) noiseReducer;
    if (!state) {
        engineLog().error("noise reducer: out of memory");
        return nullptr;
    }
    try {
        state->network.model = model;
        state->network.voiceState.assign(static_cast<std::size_t>(model->voiceLayerSize), 0.0f);
        state->network.noiseState.assign(static_cast<std::size_t>(model->noiseLayerSize), 0.0f);
        state->network.gainState.assign(static_cast<std::size_t>(model->gainLayerSize), 0.0f);
    } catch (const std::bad_alloc &) {
        // The vectors may throw after the reducer exists, so it is freed here before returning
        // null.
        delete state;
        engineLog().error("noise reducer: out of memory");
        return nullptr;
    }
    return state;
}

void noiseReducerDestroy(noiseReducer *state) noexcept { delete state; }

float noiseReducerProcessFrame(noiseReducer *st, float *output, const float *input, float strength) noexcept
{
    noiseFrameAnalysis a;
    // The input is used only here, before any output is written, which is what lets both be the
    // same array.
    noiseReducerFeatures(*st, input, a);

    float voice = 0.0f;
    if (!a.silent) {
        noiseBandValues g;
        voice = runNetwork(st->network, g.data(), a.features.data());
        const float s = clampStrength(strength) / 100.0f;
        // Blends each gain towards 1: at strength 80 a gain of 0.1 becomes 0.28, and at 0 each
        // gain is 1.
        for (float &gain : g) gain = s * gain + (1.0f - s);
        pitchFilter(a, g);
        for (int b = 0; b < noiseBands; ++b) {
            const auto i = static_cast<std::size_t>(b);
            // Limits how fast a band may close: after a gain of 1 the next frames allow no less
            // than 0.6, 0.36 and 0.216. The pitch filter has already used the unsmoothed gains.
            g[i] = std::max(g[i], 0.6f * st->previousBandGains[i]);
            st->previousBandGains[i] = g[i];
        }
        float bins[noiseBinCount];
        noiseInterpolateBands(g, bins);
        for (int k = 0; k < noiseBinCount; ++k) a.X[static_cast<std::size_t>(k)] *= bins[k];
    }

    float block[noiseWindowSize];
    fftInverse(a.X, block);
    applyNoiseWindow(block);
    // The old tail must be added before the next line replaces it with this block's second half.
    for (int i = 0; i < noiseFrameSize; ++i) output[i] = block[i] + st->overlapTail[static_cast<std::size_t>(i)];
    std::copy_n(block + noiseFrameSize, noiseFrameSize, st->overlapTail.begin());
    return voice;
}

} // namespace vc
