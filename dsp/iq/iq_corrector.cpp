#include "dsp/iq/iq_corrector.h"

#include "dsp/iq/iq_corrector_analysis.h"
#include "dsp/iq/iq_corrector_tables.h"

#include <algorithm>
#include <cmath>

namespace vc {
namespace {

float finiteOrZero(float x) { return std::isfinite(x) ? x : 0.0f; }

// The running DC estimates follow each branch with a time constant of 10000
// samples, dc += 0.0001 * (x - dc), and the estimate already includes the sample
// it is subtracted from. Written one sample at a time the update is one long
// chain of dependent operations, so four samples are taken in one step: with
// u = x - dc0 measured from the estimate before the group, the estimate after
// sample k is dc0 + e(k), e(k) = sum over j <= k of c (1 - c)^(k - j) u(j). Only
// the deviations are scaled by powers of (1 - c), so a constant input is still
// removed exactly, as by the one-sample update.
void removeDc(iqCorrector& s, float* iq, int count)
{
    constexpr float c = 0.0001f, d = 1.0f - c, c1 = d * c, c2 = d * c1, c3 = d * c2;
    float dc[2] = {s.dcI, s.dcQ};
    int n = 0;
    for (; n + 4 <= count; n += 4) {
        float* x = iq + 2 * n;
        for (int b = 0; b < 2; ++b) {
            const float u0 = x[b] - dc[b], u1 = x[2 + b] - dc[b], u2 = x[4 + b] - dc[b], u3 = x[6 + b] - dc[b];
            const float e1 = c * u0;
            const float e2 = c1 * u0 + c * u1;
            const float e3 = (c2 * u0 + c1 * u1) + c * u2;
            const float e4 = (c3 * u0 + c2 * u1) + (c1 * u2 + c * u3);
            x[b] = u0 - e1;
            x[2 + b] = u1 - e2;
            x[4 + b] = u2 - e3;
            x[6 + b] = u3 - e4;
            dc[b] += e4;
        }
    }
    for (; n < count; ++n) {
        for (int b = 0; b < 2; ++b) {
            dc[b] += c * (iq[2 * n + b] - dc[b]);
            iq[2 * n + b] -= dc[b];
        }
    }
    // One non-finite sample would otherwise poison every later one.
    s.dcI = std::isfinite(dc[0]) ? dc[0] : 0.0f;
    s.dcQ = std::isfinite(dc[1]) ? dc[1] : 0.0f;
}

// Fills the working buffer; what does not fit is not gathered, and every second
// full buffer is analysed.
void gather(iqCorrector& s, const complexf* samples, int count)
{
    const int n = std::min(iqCorrector::gatherSize - s.fillPosition, count);
    std::copy_n(samples, n, s.gatherBuffer.get() + s.fillPosition);
    s.fillPosition += n;
    if (s.fillPosition < iqCorrector::gatherSize) return;
    s.fillPosition = 0;
    if (++s.buffersSeen > s.skipBetween) {
        s.buffersSeen = 0;
        iqCorrectorAdapt(s, s.gatherBuffer.get(), iqCorrector::gatherSize);
    }
}

void correctSample(float* iq, float p, float a)
{
    const float re = iq[0], im = iq[1];
    iq[0] = (re + im * p) * (1.0f + a);
    iq[1] = (im + re * p) * (1.0f - a);
}

// Ramps the corrections from the start values at the first sample to the reached
// values at the last, so a new estimate never makes a step in the signal. A
// single sample gets the reached values (the ramp has no length to divide).
void correct(const iqCorrector& s, float* iq, int count)
{
    const float startPhase = s.startPhase, phase = s.phase;
    const float startAmplitude = s.startAmplitude, amplitude = s.amplitude;
    if (count == 1) {
        correctSample(iq, phase, amplitude);
        return;
    }
    const float step = 1.0f / float(count - 1);
    for (int n = 0; n < count; ++n) {
        const float fi = float(n), fk = float(count - 1 - n);
        const float p = (fk * startPhase + fi * phase) * step;
        const float a = (fk * startAmplitude + fi * amplitude) * step;
        correctSample(iq + 2 * n, p, a);
    }
}

} // namespace

iqCorrector* iqCorrectorCreate(float initialPhase, float initialAmplitude)
{
    iqCorrectorWindow();  // builds the shared tables once, whichever thread comes first
    auto* s = new iqCorrector;
    s->initialPhase = s->phase = finiteOrZero(initialPhase);
    s->initialAmplitude = s->amplitude = finiteOrZero(initialAmplitude);
    s->correlation = std::make_unique<complexf[]>(iqCorrector::fftSize);
    s->correlationPlus = std::make_unique<complexf[]>(iqCorrector::fftSize);
    s->gatherBuffer = std::make_unique<complexf[]>(iqCorrector::gatherSize);
    s->binPower = std::make_unique<float[]>(iqCorrector::fftSize);
    s->windowed = buff<complexf>(iqCorrector::fftSize);
    s->spectrum = buff<complexf>(iqCorrector::fftSize);
    return s;
}

void iqCorrectorDestroy(iqCorrector* state) { delete state; }

void iqCorrectorProcess(iqCorrector* state, complexf* samples, int count)
{
    if (state == nullptr) return;
    iqCorrector& s = *state;
    if (samples != nullptr && count > 0) {
        // std::complex<float> is laid out as float[2] (real part first).
        float* iq = reinterpret_cast<float*>(samples);
        removeDc(s, iq, count);
        gather(s, samples, count);
        correct(s, iq, count);
    }
    s.startPhase = s.phase;
    s.startAmplitude = s.amplitude;
}

void iqCorrectorProcessBuff(iqCorrector* state, const buff<complexf>& samples)
{
    iqCorrectorProcess(state, samples.data(), int(std::min<std::uint32_t>(samples.size(), 0x7fffffff)));
}

void iqCorrectorSetTarget(iqCorrector* state, float w)
{
    if (state == nullptr) return;
    const double clamped = std::isnan(w) ? 0.0 : std::clamp(double(w), -0.5, 0.5);
    state->targetBin = std::int32_t(std::floor((clamped + 0.5) * iqCorrector::fftSize));
    state->restartPending = 1;
}

} // namespace vc
