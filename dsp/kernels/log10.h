#pragma once
// Base-10 logarithms for spectrum display values, four lanes at a time.
#include "dsp/buffer/buff.h"

#include <xmmintrin.h>

namespace vc {

// Four-lane log10: the FreeBSD single-precision algorithm (k_log1pf kernel and
// its split constants), within one ulp. 0 gives -inf, +inf gives +inf, a
// negative value or NaN gives a NaN with all 32 bits set.
__m128 log10x4(__m128 x) noexcept;

// out[i] = log10(in[i]): groups of four through log10x4, the rest through std::log10.
buff<float> log10Buff(const buff<float>& in, const buff<float>& out);
// In place.
inline buff<float> log10Buff(const buff<float>& inOut) { return log10Buff(inOut, inOut); }

} // namespace vc
