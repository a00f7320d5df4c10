#pragma once
// Pitch period and periodicity of the noise reducer's recent audio (48 kHz,
// high-passed): the history is halved in rate, whitened by a short predictor,
// searched by normalised cross-correlation at a quarter and then half the rate,
// and finally checked against the submultiples of the period so that a multiple
// of the fundamental is not taken for it. Pure functions in single precision;
// any thread.
#include <array>
#include <cstdint>

namespace vc
{

constexpr int pitchHistorySize = 1792;
constexpr int pitchHalfSize = 896;
constexpr int pitchMinPeriod = 60;
constexpr int pitchMaxPeriod = 768;

struct pitchEstimate {
    std::int32_t period; // samples at 48 kHz, in [60, 767]
    float gain;          // normalised correlation, in [0, 1]
};

// history: the newest 1792 samples, newest last. The previous frame's period and
// gain bias the multiples check towards continuity.
pitchEstimate noiseReducerPitch(const float *history, std::int32_t previousPeriod, float previousGain) noexcept;

// Steps, exposed for tests.

// d[0 ... 895] := the history at half rate, whitened by a fourth-order predictor.
void pitchDecimate(float *d, const float *history) noexcept;

// ac[0 ... lags] := sum over i of x[i] x[i - k], i = k ... n-1.
void lagAutocorrelation(float *ac, const float *x, int n, int lags) noexcept;

// a[0 ... 3] := the order-4 prediction-error filter of ac by Levinson-Durbin
// (filter 1 + a0 z^-1 + ... + a3 z^-4); zeros when ac[0] is 0.
void levinsonPredictor(float *a, const float *ac) noexcept;

// c[i] := sum over j < length of x[j] y[i + j], i = 0 ... lags-1.
void lagCrossCorrelation(float *c, const float *x, const float *y, int length, int lags) noexcept;

// The two lags of c (over candidates 0 ... lags-1) with the best normalised
// squared correlation against y's energy over length samples; best first.
std::array<int, 2> pitchPickBest(const float *c, const float *y, int length, int lags) noexcept;

// The half-rate refinement over x (512 samples with 384 of history before x[0]):
// the first estimate t0 (48 kHz samples) against its submultiples.
pitchEstimate pitchCheckMultiples(const float *x, std::int32_t t0, std::int32_t previousPeriod,
                                  float previousGain) noexcept;

} // namespace vc
