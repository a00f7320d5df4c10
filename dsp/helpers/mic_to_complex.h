#pragma once
// Microphone audio as the modes take it: a complex block whose two parts both
// carry 0.707 times the sample, so that each value's magnitude is the sample's.
#include "dsp/buffer/buff.h"

namespace vc {

inline constexpr float micToComplexGain = 0.707f;

buff<complexf> micToComplex(const buff<float>& mic);

} // namespace vc
