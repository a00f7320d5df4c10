#pragma once
// Level kernels of the display spectrum, the modulators and the IQ corrector:
// clipping to the unit circle, peak search and power / log-power conversion.
// count is the shortest of the operands; an output may be the input buffer.
#include "dsp/buffer/buff.h"

namespace vc {

// p = re^2 + im^2; out[i] = in[i] when p <= 1, else in[i] / sqrt(p) (root in double).
buff<complexf> clipToUnitCircle(const buff<complexf>& in, const buff<complexf>& out);
// The same; returns the peak magnitude before clipping (0 for an empty input).
float clipToUnitCirclePeak(const buff<complexf>& in, const buff<complexf>& out);
// sqrt of the largest re^2 + im^2 (0 for an empty input).
float peakMagnitude(const buff<complexf>& in);
// The largest re^2 + im^2 (0 for an empty input).
float peakPower(const buff<complexf>& in);
// (re^2 + im^2) * c + 1e-37: product in single, floor added in double precision.
buff<float> powerScaled(const buff<complexf>& in, float c);
// log10(re^2 + im^2 + 1e-37), within an ulp (groups of four through log10x4): the
// floor keeps an empty bin finite (-370 dB as 10*log10).
buff<float> powerLog10(const buff<complexf>& in);

} // namespace vc
