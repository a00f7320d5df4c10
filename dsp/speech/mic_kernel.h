#pragma once
// The microphone filter kernel of the voice modes: a band-pass whose pass band
// carries the front end's equaliser curve, optionally pre-emphasised for FM.
#include "dsp/buffer/buff.h"

#include <cstdint>

namespace vc {

// Points of the curve a kernel reads: point j is the gain at j x 24000 / 1024 Hz.
inline constexpr std::uint32_t micCurvePoints = 1024;
// Taps of the kernel, at 48 kHz.
inline constexpr std::uint32_t micKernelTaps = 2048;

// 2048 taps for [low, high] Hz at 48 kHz: the unwindowed band-pass, its bins in
// the band multiplied by the curve (a bin below 0 Hz by the point of the same
// frequency above 0), by f / 300 when `preEmphasis` (6 dB per octave, unity at
// 300 Hz), then windowed. Curve points missing from a short curve count as 1.
buff<complexf> equalisedMicKernel(float low, float high, const buff<float>& curve, bool preEmphasis);

} // namespace vc
