#include "dsp/iq/iq_corrector_analysis.h"

#include "dsp/fft/fft.h"
#include "dsp/iq/iq_corrector_tables.h"
#include "dsp/kernels/complex_product.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vc {
namespace {

constexpr std::int32_t centre = iqCorrector::fftSize / 2;
constexpr float powerFloor = 0.01f;  // a block at or below this power says nothing about the image

// Sum of |x|^2 over one block, in independent lanes so that it does not wait on
// one long chain of additions.
float blockPower(const complexf* x, int n)
{
    const float* f = reinterpret_cast<const float*>(x);
    float lane[8] = {};
    for (int i = 0; i < 2 * n; i += 8)
        for (int l = 0; l < 8; ++l) lane[l] += f[i + l] * f[i + l];
    return ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
}

float power(complexf x) { return x.real() * x.real() + x.imag() * x.imag(); }

// The transform X holds bin k of the centre-shifted spectrum S at k + 2048 for
// k < 2048 and at k - 2048 above. Every mirror pair (i, 4096 - i) adds
// 2 * S[i] * S[j] to both of its entries, which therefore stay equal; the centre
// bin adds S[2048]^2.
void addMirrorCorrelation(const complexf* X, complexf* correlation)
{
    for (std::int32_t i = iqFirstBin; i < centre; ++i) {
        const complexf term = complexProduct(X[i + centre], X[centre - i]);
        const complexf sum = (correlation[i] + term) + term;
        correlation[i] = sum;
        correlation[iqCorrector::fftSize - i] = sum;
    }
    correlation[centre] += complexProduct(X[0], X[0]);
}

// Adds |S[i]|^2 to binPower[i] for i in [from, to), S[i] being X[i + shift];
// returns the sum of the powers added, weighted by weights[|mirror - i|] when
// weights are given.
float addBinPowers(const complexf* X, std::int32_t shift, float* binPower, std::int32_t from, std::int32_t to,
                   const float* weights, std::int32_t mirror)
{
    float lane[8] = {};
    std::int32_t i = from;
    if (weights == nullptr) {
        for (; i + 8 <= to; i += 8) {
            for (std::int32_t l = 0; l < 8; ++l) {
                const float q = power(X[i + l + shift]);
                binPower[i + l] += q;
                lane[l] += q;
            }
        }
    }
    float sum = ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
    for (; i < to; ++i) {
        const float q = power(X[i + shift]);
        binPower[i] += q;
        sum += weights == nullptr ? q : q * weights[std::abs(mirror - i)];
    }
    return sum;
}

// Corrected with constant trial corrections, then windowed, into `out`.
void correctAndWindow(const complexf* x, float p, float a, const float* window, complexf* out)
{
    const float* in = reinterpret_cast<const float*>(x);
    float* o = reinterpret_cast<float*>(out);
    for (int i = 0; i < iqCorrector::fftSize; ++i) {
        const float re = in[2 * i], im = in[2 * i + 1];
        o[2 * i] = ((re + im * p) * (1.0f + a)) * window[i];
        o[2 * i + 1] = ((im + re * p) * (1.0f - a)) * window[i];
    }
}

// A secant step of the correction towards a zero metric, from the metric at the
// current correction and at the correction 0.01 larger; no step when the two
// barely differ, and a bounded one otherwise.
float secantStep(float atCurrent, float atPlus)
{
    const float d = atCurrent - atPlus;
    if (!(std::fabs(d) > 0.1f)) return 0.0f;
    const float mu = atCurrent / d;
    return std::isfinite(mu) ? std::clamp(mu, -50.0f, 50.0f) : 0.0f;
}

void clearAccumulators(iqCorrector& s)
{
    s.signalPower = 0.0f;
    s.imagePower = 0.0f;
    std::fill_n(s.binPower.get(), iqCorrector::fftSize, 0.0f);
    std::fill_n(s.correlation.get(), iqCorrector::fftSize, complexf{});
    std::fill_n(s.correlationPlus.get(), iqCorrector::fftSize, complexf{});
}

// A diverged estimate would be ramped into every block from then on; the
// estimator starts afresh from the creation values instead.
void restartAfterDivergence(iqCorrector& s)
{
    std::fputs("@\r\n", stdout);
    std::fflush(stdout);
    ++s.divergenceResets;
    s.phase = s.initialPhase;
    s.amplitude = s.initialAmplitude;
    s.phaseHistory = {};
    s.amplitudeHistory = {};
    s.historyCount = 0;
    s.historyIndex = 0;
    s.blocksAccumulated = 0;
    s.powerReference = 0.0f;
}

} // namespace

int iqCorrectorAccumulate(iqCorrector& s, const complexf* buffer, complexf* correlation, int length, int step)
{
    const float p = s.phase + 0.01f * float(step);
    const float a = s.amplitude + 0.01f * float(step);
    constexpr int n = iqCorrector::fftSize;
    if (length < n) return 0;

    const float* window = iqCorrectorWindow().data();
    const float* weights = iqCorrectorBinWeights();
    const int advance = n / std::max(s.blockOverlap, 1);
    const int blocks = std::min<int>(s.blocksPerBuffer, int(s.blockHasPower.size()));
    complexf* spectrum = s.spectrum.data();
    int powered = 0;

    for (int m = 0, offset = 0; m < blocks && offset <= length - n; ++m, offset += advance) {
        const complexf* block = buffer + offset;
        if (step == 0) {
            const float power = blockPower(block, n);
            s.blockHasPower[std::size_t(m)] = power > powerFloor ? 1 : 0;
            if (power > powerFloor) s.signalPower += power;
        }
        if (s.blockHasPower[std::size_t(m)] == 0) continue;
        ++powered;

        correctAndWindow(block, p, a, window, s.windowed.data());
        fftForward(s.windowed, s.spectrum);

        addMirrorCorrelation(spectrum, correlation);
        if (step != 0) continue;

        // With a target, the power around the mirror of the target bin counts.
        const float* weighting = s.targetBin == centre ? nullptr : weights;
        const std::int32_t mirror = n - s.targetBin;
        float* binPower = s.binPower.get();
        const float below = addBinPowers(spectrum, centre, binPower, iqFirstBin, centre, weighting, mirror);
        const float above = addBinPowers(spectrum, -centre, binPower, centre, iqLastBin + 1, weighting, mirror);
        s.imagePower += below + above;
    }
    return powered;
}

complexf iqCorrectorMetric(const iqCorrector& s, const complexf* correlation)
{
    const float* weights = iqCorrectorBinWeights();
    const float* binPower = s.binPower.get();
    const bool targeted = s.targetBin != centre;
    complexf sum{};
    for (std::int32_t i = iqFirstBin; i <= iqLastBin; ++i) {
        const std::int32_t d = std::abs(i - centre);
        if (d <= 2) continue;
        // Bins near DC carry the leftover offset and the flicker of the front end.
        float weight = d <= iqFirstBin ? float(d) * 0.005376344f : 1.0f;
        if (targeted) weight *= weights[std::abs(s.targetBin - i)];
        // Bins whose mirror is strong and which are weak themselves show the image best.
        weight *= binPower[iqCorrector::fftSize - i] / (binPower[i] + 0.01f);
        if (!std::isfinite(weight)) weight = 0.0f;
        sum += correlation[i] * weight;
    }
    return sum;
}

void iqCorrectorAdapt(iqCorrector& s, const complexf* buffer, int length)
{
    if (s.restartPending != 0) {
        s.restartPending = 0;
        s.blocksAccumulated = -2;
        s.powerReference = 0.0f;
    }
    if (s.blocksAccumulated < 0) {
        ++s.blocksAccumulated;
        return;
    }
    if (s.blocksAccumulated == 0) clearAccumulators(s);
    s.powerReference *= 0.98f;

    const int powered = iqCorrectorAccumulate(s, buffer, s.correlation.get(), length, 0);
    if (powered == 0) return;
    s.blocksAccumulated += powered;
    iqCorrectorAccumulate(s, buffer, s.correlationPlus.get(), length, 1);

    if (s.blocksAccumulated <= s.buffersPerEstimate * s.blocksPerBuffer) return;
    s.blocksAccumulated = 0;

    // Without a target every powered stretch counts; with one, the image around
    // its mirror must stand out from the overall level.
    const bool targeted = s.targetBin != centre;
    const float level = targeted ? s.imagePower - 0.008421053f * s.signalPower : s.signalPower;
    const float threshold = targeted ? 0.5f * s.powerReference : s.powerReference;
    // A burst of overflowing samples must not leave an infinite reference that no
    // later estimate could ever reach.
    if (!std::isfinite(level) || threshold > level) return;
    s.powerReference = level;

    const complexf atCurrent = iqCorrectorMetric(s, s.correlation.get());
    const complexf atPlus = iqCorrectorMetric(s, s.correlationPlus.get());
    const float newPhase = s.phase + 0.01f * secantStep(atCurrent.imag(), atPlus.imag());
    const float newAmplitude = s.amplitude + 0.01f * secantStep(atCurrent.real(), atPlus.real());
    ++s.estimatesFormed;

    s.historyCount = std::min(s.historyCount + 1, 4);
    const std::size_t slot = std::size_t(s.historyIndex);
    s.phaseHistory[slot] = newPhase;
    s.amplitudeHistory[slot] = newAmplitude;
    float phaseSum = 0.0f, amplitudeSum = 0.0f;
    for (std::int32_t k = 0; k < s.historyCount; ++k) {
        const std::size_t at = std::size_t((s.historyIndex - k + 4) % 4);
        phaseSum += s.phaseHistory[at];
        amplitudeSum += s.amplitudeHistory[at];
    }
    s.phase = phaseSum / float(s.historyCount);
    s.amplitude = amplitudeSum / float(s.historyCount);
    s.historyIndex = (s.historyIndex + 1) % 4;

    if (!(std::fabs(s.amplitude) <= 10.0f) || !std::isfinite(s.phase)) restartAfterDivergence(s);
}

} // namespace vc
