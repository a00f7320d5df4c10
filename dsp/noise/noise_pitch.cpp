/*
 * Estimates the pitch period and its strength from the newest 1792 samples. noiseReducerPitch
 * halves the rate and whitens the signal, finds two candidate offsets at quarter rate, refines
 * them at half rate, and hands the winner to pitchCheckMultiples, which looks for a shorter period
 * that fits nearly as well. Correlation offsets count from the oldest sample, so a larger offset
 * means a shorter lag. Nothing is kept between calls; the caller passes in the previous result.
 */
#include "dsp/noise/noise_pitch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vc
{

namespace
{

constexpr int analysisHalf = 512; // the newest 1024 samples at half rate
constexpr int historyHalf = 384;  // half-rate samples before them
constexpr int quarterLength = 256;
// Quarter-rate lags step by 4 samples at 48 kHz and half-rate lags by 2, so both searches cover
// nearly the same range, 768 down to 184 and 182. Shorter periods are reached only through the
// submultiples.
constexpr int quarterLags = 147;
constexpr int halfLags = 294;
// For divisor k from 3 up, the second lag tested is this multiple of t0 / k; k = 3 pairs a third
// of t0 with two thirds.
constexpr int secondLagMultiplier[16] = {0, 0, 3, 2, 3, 2, 5, 2, 3, 2, 3, 2, 5, 2, 3, 2};

float innerProduct(const float *a, const float *b, int n) noexcept
{
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

} // namespace

void lagAutocorrelation(float *ac, const float *x, int n, int lags) noexcept
{
    for (int k = 0; k <= lags; ++k) {
        float sum = 0.0f;
        for (int i = k; i < n; ++i) sum += x[i] * x[i - k];
        ac[k] = sum;
    }
}

void levinsonPredictor(float *a, const float *ac) noexcept
{
    constexpr int order = 4;
    std::fill_n(a, order, 0.0f);
    float error = ac[0];
    // A zero signal leaves the filter at zeros and avoids dividing by a zero error below.
    if (ac[0] == 0.0f) return;
    for (int i = 0; i < order; ++i) {
        float sum = 0.0f;
        for (int j = 0; j < i; ++j) sum += a[j] * ac[i - j];
        sum += ac[i + 1];
        const float r = -sum / error;
        a[i] = r;
        // Updates the coefficients in place as mirrored pairs, so both old values are read before
        // either is written. For odd i the middle one pairs with itself and both writes agree.
        for (int j = 0; j < (i + 1) / 2; ++j) {
            const float low = a[j];
            const float high = a[i - 1 - j];
            a[j] = low + r * high;
            a[i - 1 - j] = high + r * low;
        }
        error -= r * r * error;
        // Stops once the prediction error is below a thousandth of the energy (30 dB); later
        // coefficients stay 0 and the next division by a tiny error is avoided.
        if (error < 0.001f * ac[0]) break;
    }
}

void pitchDecimate(float *d, const float *h) noexcept
{
    for (int i = 1; i < pitchHalfSize; ++i) d[i] = 0.5f * (0.5f * (h[2 * i - 1] + h[2 * i + 1]) + h[2 * i]);
    // The first sample has no left neighbour, so that term of the 1/4, 1/2, 1/4 smoothing is
    // dropped.
    d[0] = 0.5f * (0.5f * h[1] + h[0]);

    float ac[5];
    lagAutocorrelation(ac, d, pitchHalfSize, 4);
    // A noise floor 40 dB down, with the slight lag taper below, keeps the recursion well
    // conditioned for nearly pure tones.
    ac[0] *= 1.0001f;
    for (int k = 1; k <= 4; ++k) {
        const float lag = 0.008f * static_cast<float>(k);
        ac[k] -= ac[k] * lag * lag;
    }
    float a[4];
    levinsonPredictor(a, ac);
    // Bandwidth expansion keeps the whitening filter well away from its poles.
    const float expansion[4] = {0.9f, 0.81f, 0.729f, 0.6561f};
    for (int k = 0; k < 4; ++k) a[k] *= expansion[k];
    // The taps after the leading 1 of the predictor filter multiplied by (1 + 0.8 z^-1), which
    // makes five from four.
    const float c[5] = {a[0] + 0.8f, a[1] + 0.8f * a[0], a[2] + 0.8f * a[1], a[3] + 0.8f * a[2], 0.8f * a[3]};
    float memory[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < pitchHalfSize; ++i) {
        const float original = d[i];
        float sum = original;
        for (int k = 0; k < 5; ++k) sum += c[k] * memory[k];
        for (int k = 4; k > 0; --k) memory[k] = memory[k - 1];
        // Holds the unfiltered sample, because d is overwritten in place and the filter needs past
        // inputs, not outputs.
        memory[0] = original;
        d[i] = sum;
    }
}

void lagCrossCorrelation(float *c, const float *x, const float *y, int length, int lags) noexcept
{
    for (int i = 0; i < lags; ++i) c[i] = innerProduct(x, y + i, length);
}

std::array<int, 2> pitchPickBest(const float *c, const float *y, int length, int lags) noexcept
{
    float syy = 1.0f;
    for (int j = 0; j < length; ++j) syy += y[j] * y[j];
    float bestNum[2] = {-1.0f, -1.0f};
    float bestDen[2] = {0.0f, 0.0f};
    std::array<int, 2> best = {0, 1};
    for (int i = 0; i < lags; ++i) {
        if (c[i] > 0.0f) {
            // Scaled so that the square stays within single-precision range.
            const float v = c[i] * 1e-12f;
            const float num = v * v;
            // Compares num / syy by cross-multiplying, without a division. The starting values -1
            // and 0 let the first positive correlation win; with none, the result stays {0, 1}.
            if (num * bestDen[1] > bestNum[1] * syy) {
                if (num * bestDen[0] > bestNum[0] * syy) {
                    bestNum[1] = bestNum[0];
                    bestDen[1] = bestDen[0];
                    best[1] = best[0];
                    bestNum[0] = num;
                    bestDen[0] = syy;
                    best[0] = i;
                } else {
                    bestNum[1] = num;
                    bestDen[1] = syy;
                    best[1] = i;
                }
            }
        }
        // Slides the energy window one sample on. This reads y[i + length] even for the last lag,
        // so y must hold length + lags samples.
        syy += y[i + length] * y[i + length] - y[i] * y[i];
        syy = std::max(1.0f, syy);
    }
    return best;
}

pitchEstimate pitchCheckMultiples(const float *x, std::int32_t t0, std::int32_t previousPeriod,
                                  float previousGain) noexcept
{
    t0 /= 2;
    const std::int32_t previous = previousPeriod / 2;
    // Capped at 383 because the final refinement also reads one lag further, and only 384 samples
    // precede x.
    if (t0 >= historyHalf) t0 = historyHalf - 1;

    const float xx = innerProduct(x, x, analysisHalf);
    float xy = innerProduct(x, x - t0, analysisHalf);
    float energy[historyHalf + 1];
    energy[0] = xx;
    float running = xx;
    for (int i = 1; i <= historyHalf; ++i) {
        // Moves the 512-sample window back by one: the older sample enters and the newest leaves,
        // so energy[i] belongs to lag i.
        running = running + x[-i] * x[-i] - x[analysisHalf - i] * x[analysisHalf - i];
        energy[i] = std::max(0.0f, running);
    }

    const float g0 = xy / std::sqrt(1.0f + xx * energy[t0]);
    std::int32_t period = t0;
    float gain = g0;
    float bestXy = xy;
    float bestYy = energy[t0];
    for (int k = 2; k <= 15; ++k) {
        // t0 / k rounded to nearest: t0 = 200 and k = 3 give 67, with 133 as the second lag. Lags
        // only shrink as k grows, so the loop can end at the first one below 30.
        const std::int32_t t1 = (2 * t0 + k) / (2 * k);
        if (t1 < 30) break;
        std::int32_t t1b;
        if (k == 2) {
            t1b = t1 + t0 > historyHalf ? t0 : t0 + t1;
        } else {
            t1b = (2 * secondLagMultiplier[k] * t0 + k) / (2 * k);
        }
        const float xy1 = 0.5f * (innerProduct(x, x - t1, analysisHalf) + innerProduct(x, x - t1b, analysisHalf));
        const float yy1 = 0.5f * (energy[t1] + energy[t1b]);
        const float g1 = xy1 / std::sqrt(1.0f + xx * yy1);
        float continuity = 0.0f;
        // A candidate near the previous period gets a lower threshold, which keeps the track from
        // jumping between multiples.
        const std::int32_t distance = std::abs(t1 - previous);
        if (distance <= 1) {
            continuity = previousGain;
        } else if (distance <= 2 && 5 * k * k < t0) {
            continuity = 0.5f * previousGain;
        }
        // With g0 = 0.8 and no continuity credit, a lag of 90 or more needs 0.56 and a shorter one
        // 0.68. The test is against g0, not the best so far, so the shortest passing lag wins.
        const float threshold =
            t1 < 90 ? std::max(0.4f, 0.85f * g0 - continuity) : std::max(0.3f, 0.7f * g0 - continuity);
        if (g1 > threshold) {
            period = t1;
            gain = g1;
            bestXy = xy1;
            bestYy = yy1;
        }
    }

    bestXy = std::max(0.0f, bestXy);
    float result = bestYy <= bestXy ? 1.0f : bestXy / (bestYy + 1.0f);
    float r[3];
    for (int j = 0; j < 3; ++j) r[j] = innerProduct(x, x - (period + j - 1), analysisHalf);
    int offset = 0;
    if (r[2] - r[0] > 0.7f * (r[1] - r[0])) {
        offset = 1;
    } else if (r[0] - r[2] > 0.7f * (r[1] - r[2])) {
        offset = -1;
    }
    // The chosen candidate's correlation caps the gain; when no submultiple won
    // and the first estimate anticorrelates it is negative, which the [0, 1]
    // promise (and the continuity credit it feeds next frame) must not see.
    result = std::max(0.0f, std::min(result, gain));
    // A period of 30 with offset -1 would give 59, hence the lower clamp; the cap on t0 keeps the
    // top at 767.
    return {std::max(pitchMinPeriod, 2 * period + offset), result};
}

pitchEstimate noiseReducerPitch(const float *history, std::int32_t previousPeriod, float previousGain) noexcept
{
    float d[pitchHalfSize];
    pitchDecimate(d, history);

    float x4[quarterLength];
    // 256 samples plus 147 lags, exactly what pitchPickBest reads.
    float y4[403];
    for (int j = 0; j < quarterLength; ++j) x4[j] = d[historyHalf + 2 * j];
    for (int j = 0; j < 403; ++j) y4[j] = d[2 * j];
    float c[halfLags];
    lagCrossCorrelation(c, x4, y4, quarterLength, quarterLags);
    const std::array<int, 2> coarse = pitchPickBest(c, y4, quarterLength, quarterLags);

    for (int i = 0; i < halfLags; ++i) {
        c[i] = 0.0f;
        // Refines only within 2 of each doubled coarse offset: 50 opens 98 to 102. The rest stay
        // 0, which pitchPickBest skips.
        if (std::abs(i - 2 * coarse[0]) > 2 && std::abs(i - 2 * coarse[1]) > 2) continue;
        c[i] = std::max(-1.0f, innerProduct(d + historyHalf, d + i, analysisHalf));
    }
    const int b = pitchPickBest(c, d, analysisHalf, halfLags)[0];

    int offset = 0;
    if (b > 0 && b < halfLags - 1) {
        const float lo = c[b - 1];
        const float mid = c[b];
        const float hi = c[b + 1];
        if (hi - lo > 0.7f * (mid - lo)) {
            offset = 1;
        } else if (lo - hi > 0.7f * (mid - hi)) {
            offset = -1;
        }
    }
    // Offset b lies 384 - b half-rate samples back, or 768 - 2b at 48 kHz; b = 100 gives 568
    // before the fine offset.
    const std::int32_t t0 = pitchMaxPeriod - (2 * b - offset);
    return pitchCheckMultiples(d + historyHalf, t0, previousPeriod, previousGain);
}

} // namespace vc
