#include "dsp/kernels/log10.h"

#include "dsp/kernels/kernel_forms.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace vc {

namespace {

// k_log1pf: log(1 + f) = 2s + s*R(z) with s = f/(2 + f), z = s^2.
constexpr float Lg1 = 0xaaaaaa.0p-24f;
constexpr float Lg2 = 0xccce13.0p-25f;
constexpr float Lg3 = 0x91e9ee.0p-25f;
constexpr float Lg4 = 0xf89e26.0p-26f;
// 1/ln(10) and log10(2) split into a part with few mantissa bits and the rest,
// so the products with the hi part and the exponent are exact.
constexpr float ivln10hi = 4.3432617188e-01f;
constexpr float ivln10lo = -3.1689971365e-05f;
constexpr float log10_2hi = 3.0102920532e-01f;
constexpr float log10_2lo = 7.9034151668e-07f;

inline __m128i splat(int v) { return _mm_set1_epi32(v); }
inline __m128 splat(float v) { return _mm_set1_ps(v); }
inline __m128 select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

} // namespace

__m128 log10x4(__m128 x) noexcept
{
    const __m128i bits = _mm_castps_si128(x);
    const __m128i zero = _mm_setzero_si128();
    const __m128 isZero = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_slli_epi32(bits, 1), zero));
    // Negative values (a sign bit on anything but -0) and positive NaNs (above the infinity pattern).
    const __m128 isNan = _mm_andnot_ps(isZero, _mm_castsi128_ps(_mm_or_si128(
                                                   _mm_cmplt_epi32(bits, zero), _mm_cmpgt_epi32(bits, splat(0x7f800000)))));
    const __m128 isInf = _mm_castsi128_ps(_mm_cmpeq_epi32(bits, splat(0x7f800000)));
    const __m128i isSubnormal = _mm_and_si128(_mm_cmpgt_epi32(bits, zero), _mm_cmplt_epi32(bits, splat(0x00800000)));

    // Subnormals are scaled into the normal range by 2^25.
    const __m128 scaled = select(_mm_castsi128_ps(isSubnormal), _mm_mul_ps(x, splat(0x1p25f)), x);
    __m128i k = _mm_and_si128(isSubnormal, splat(-25));

    // Exponent and mantissa renormalised into [sqrt(2)/2, sqrt(2)).
    __m128i ix = _mm_add_epi32(_mm_castps_si128(scaled), splat(0x3f800000 - 0x3f3504f3));
    k = _mm_add_epi32(k, _mm_sub_epi32(_mm_srli_epi32(ix, 23), splat(0x7f)));
    ix = _mm_add_epi32(_mm_and_si128(ix, splat(0x007fffff)), splat(0x3f3504f3));
    const __m128 f = _mm_sub_ps(_mm_castsi128_ps(ix), splat(1.0f));

    const __m128 s = _mm_div_ps(f, _mm_add_ps(splat(2.0f), f));
    const __m128 z = _mm_mul_ps(s, s);
    const __m128 w = _mm_mul_ps(z, z);
    const __m128 t1 = _mm_mul_ps(w, _mm_add_ps(splat(Lg2), _mm_mul_ps(w, splat(Lg4))));
    const __m128 t2 = _mm_mul_ps(z, _mm_add_ps(splat(Lg1), _mm_mul_ps(w, splat(Lg3))));
    const __m128 r = _mm_add_ps(t2, t1);
    const __m128 hfsq = _mm_mul_ps(_mm_mul_ps(splat(0.5f), f), f);
    const __m128 hi = _mm_and_ps(_mm_sub_ps(f, hfsq), _mm_castsi128_ps(splat(static_cast<int>(0xfffff000u))));
    const __m128 lo = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(f, hi), hfsq), _mm_mul_ps(s, _mm_add_ps(hfsq, r)));
    const __m128 dk = _mm_cvtepi32_ps(k);

    __m128 y = _mm_mul_ps(dk, splat(log10_2lo));
    y = _mm_add_ps(y, _mm_mul_ps(_mm_add_ps(lo, hi), splat(ivln10lo)));
    y = _mm_add_ps(y, _mm_mul_ps(lo, splat(ivln10hi)));
    y = _mm_add_ps(y, _mm_mul_ps(hi, splat(ivln10hi)));
    y = _mm_add_ps(y, _mm_mul_ps(dk, splat(log10_2hi)));

    y = select(isInf, x, y);
    y = select(isZero, splat(-INFINITY), y);
    return _mm_or_ps(y, isNan);
}

buff<float> log10Buff(const buff<float>& in, const buff<float>& out)
{
    activeKernels().log10(in.data(), out.data(), std::min(in.size(), out.size()));
    return out;
}

} // namespace vc
