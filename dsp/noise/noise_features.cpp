/*
 * Turns one frame of samples into spectra, band energies and the feature vector of a
 * noiseFrameAnalysis. noiseReducerFeatures cleans and filters the frame, transforms it together
 * with the previous one, finds the pitch, and transforms the same history one period earlier to
 * correlate the two by band. The frame, pitch and cepstrum histories live in noiseReducer, so
 * frames must come in order, one call each.
 */
#include "dsp/noise/noise_features.h"

#include <algorithm>
#include <cmath>

namespace vc
{

namespace
{

void pitchFeatures(noiseFrameAnalysis &a, std::int32_t period)
{
    float t[noiseBands];
    noiseDct(a.Exp.data(), t);
    for (int i = 0; i < 6; ++i) a.features[static_cast<std::size_t>(34 + i)] = t[i];
    a.features[34] -= 1.3f;
    a.features[35] -= 0.9f;
    // Centres and scales the period: 300 gives 0 and 400 gives 1.
    a.features[40] = 0.01f * static_cast<float>(period - 300);
}

void cepstralFeatures(noiseReducer &st, noiseFrameAnalysis &a, const noiseBandValues &logSpectrum)
{
    float *f = a.features.data();
    noiseDct(logSpectrum.data(), f);
    f[0] -= 12.0f;
    f[1] -= 4.0f;
    auto row = [&](int slot) {
        // Adding the memory length first keeps the index from going negative: at slot 0, slot - 1
        // wraps to the last row.
        return st.cepstrumHistory.data() + ((slot + noiseCepstrumMemory) % noiseCepstrumMemory) * noiseBands;
    };
    float *c0 = row(st.cepstrumSlot);
    const float *c1 = row(st.cepstrumSlot - 1);
    const float *c2 = row(st.cepstrumSlot - 2);
    // The raw coefficients are stored before the loop below replaces f[0..5] with sums, so later
    // frames difference unmodified values.
    std::copy_n(f, noiseBands, c0);
    st.cepstrumSlot = (st.cepstrumSlot + 1) % noiseCepstrumMemory;
    for (int i = 0; i < 6; ++i) {
        // Over the last three frames: the sum, the first difference and the second difference of
        // the six lowest coefficients.
        f[i] = c0[i] + c1[i] + c2[i];
        f[22 + i] = c0[i] - c2[i];
        f[28 + i] = c0[i] - 2.0f * c1[i] + c2[i];
    }

    float variability = 0.0f;
    for (int i = 0; i < noiseCepstrumMemory; ++i) {
        // Each stored frame contributes its squared distance to the nearest other one, so a steady
        // or repeating spectrum gives a small value.
        float nearest = 1e15f;
        for (int j = 0; j < noiseCepstrumMemory; ++j) {
            if (i == j) continue;
            float distance = 0.0f;
            for (int k = 0; k < noiseBands; ++k) {
                const float d = st.cepstrumHistory[static_cast<std::size_t>(i * noiseBands + k)] -
                                st.cepstrumHistory[static_cast<std::size_t>(j * noiseBands + k)];
                distance += d * d;
            }
            nearest = std::min(nearest, distance);
        }
        variability += nearest;
    }
    f[41] = variability / noiseCepstrumMemory - 2.1f;
}

} // namespace

void noiseReducerFeatures(noiseReducer &st, const float *in, noiseFrameAnalysis &a) noexcept
{
    std::array<float, noiseWindowSize> block;
    float *y = block.data() + noiseFrameSize;
    for (int i = 0; i < noiseFrameSize; ++i) {
        const float x = in[i];
        // The finite test comes first because clamp would let a NaN through, and a NaN would then
        // stay in the filter state and the histories.
        y[i] = std::isfinite(x) ? std::clamp(x, -noiseInputLimit, noiseInputLimit) : 0.0f;
    }
    noiseHighPass(st.highPassState, y, noiseFrameSize);

    // The old frame has to be copied out before the next line replaces it with the new one.
    std::copy(st.previousFrame.begin(), st.previousFrame.end(), block.begin());
    std::copy_n(y, noiseFrameSize, st.previousFrame.begin());
    std::copy(st.pitchHistory.begin() + noiseFrameSize, st.pitchHistory.end(), st.pitchHistory.begin());
    std::copy_n(y, noiseFrameSize, st.pitchHistory.end() - noiseFrameSize);
    applyNoiseWindow(block.data());
    fftForward(block.data(), a.X);
    noiseBandEnergy(a.X, a.Ex);

    const pitchEstimate pitch = noiseReducerPitch(st.pitchHistory.data(), st.previousPitchPeriod, st.previousPitchGain);
    st.previousPitchPeriod = pitch.period;
    st.previousPitchGain = pitch.gain;

    // The analysis block delayed by one pitch period.
    std::copy_n(st.pitchHistory.begin() + (pitchMaxPeriod - pitch.period), noiseWindowSize, block.begin());
    applyNoiseWindow(block.data());
    fftForward(block.data(), a.P);
    noiseBandEnergy(a.P, a.Ep);
    noiseBandCorrelation(a.X, a.P, a.Exp);
    for (int b = 0; b < noiseBands; ++b) {
        const auto i = static_cast<std::size_t>(b);
        // Normalises the correlation by both band energies; 0.001 keeps the divisor above zero in
        // an empty band.
        a.Exp[i] = a.Exp[i] / std::sqrt(0.001f + a.Ex[i] * a.Ep[i]);
    }

    a.features.fill(0.0f);
    pitchFeatures(a, pitch.period);

    noiseBandValues logSpectrum;
    float logMax = -2.0f;
    float follow = -2.0f;
    float energy = 0.0f;
    for (int b = 0; b < noiseBands; ++b) {
        const auto i = static_cast<std::size_t>(b);
        float l = std::log10(0.01f + a.Ex[i]);
        // Limits how far a band may fall: at most 7 below the loudest so far and 1.5 below the
        // follower. After a band at 5, one at 0 is raised to 3.5, and the next cannot go below 2.
        l = std::max(logMax - 7.0f, std::max(follow - 1.5f, l));
        logMax = std::max(logMax, l);
        follow = std::max(follow - 1.5f, l);
        logSpectrum[i] = l;
        energy += a.Ex[i];
    }
    a.silent = energy < noiseSilenceEnergy;
    // A silent frame clears the pitch features too and returns before the cepstrum history moves
    // on, though the sample histories, filter state and pitch have already been updated.
    if (a.silent) {
        a.features.fill(0.0f);
        return;
    }
    cepstralFeatures(st, a, logSpectrum);
}

} // namespace vc
