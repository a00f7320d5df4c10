#pragma once
// The estimator behind iqCorrectorProcess, exposed for tests. All three run on
// the corrector's own thread over a gathered working buffer.
#include "dsp/iq/iq_corrector.h"

namespace vc {

// First and last centre-shifted bins that take part in the analysis.
inline constexpr std::int32_t iqFirstBin = 186;
inline constexpr std::int32_t iqLastBin = iqCorrector::fftSize - iqFirstBin;

// One analysis of a working buffer: accumulates both trial corrections and, every
// (buffersPerEstimate * blocksPerBuffer + 1) powered blocks, forms an estimate.
void iqCorrectorAdapt(iqCorrector& state, const complexf* buffer, int length);

// Adds the mirror correlation of up to blocksPerBuffer windowed 4096-sample
// blocks, corrected with the current corrections plus 0.01 * step, into
// `correlation`; returns how many blocks had power. Step 0 also measures which
// blocks have power and accumulates the bin and image powers.
int iqCorrectorAccumulate(iqCorrector& state, const complexf* buffer, complexf* correlation, int length, int step);

// Weighted sum of a correlation array over the analysed bins; its real part
// tracks the amplitude error and its imaginary part the phase error.
complexf iqCorrectorMetric(const iqCorrector& state, const complexf* correlation);

} // namespace vc
