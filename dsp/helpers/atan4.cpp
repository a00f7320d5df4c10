#include "dsp/helpers/atan4.h"

#include <immintrin.h>

namespace vc {

namespace {

inline __m128 select(__m128 mask, __m128 ifSet, __m128 ifClear)
{
    return _mm_or_ps(_mm_and_ps(mask, ifSet), _mm_andnot_ps(mask, ifClear));
}

} // namespace

void atan4(float* out, const float* a, const float* inverse) noexcept
{
    const __m128 x = _mm_loadu_ps(a);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 upper = _mm_cmpge_ps(x, _mm_set1_ps(2.4142137f));
    const __m128 middle = _mm_andnot_ps(upper, _mm_cmpge_ps(x, _mm_set1_ps(0.41421357f)));

    // z = a, (a - 1)/(a + 1) or -1/a; the base angle 0, pi/4 or pi/2 and the low
    // part of that base that a float pi/4 or pi/2 cannot hold.
    const __m128 reduced = _mm_div_ps(_mm_sub_ps(x, one), _mm_add_ps(x, one));
    const __m128 negInverse = _mm_xor_ps(_mm_loadu_ps(inverse), _mm_set1_ps(-0.0f));
    const __m128 z = select(upper, negInverse, select(middle, reduced, x));
    const __m128 base =
        select(upper, _mm_set1_ps(1.5707964f), select(middle, _mm_set1_ps(0.78539819f), _mm_setzero_ps()));
    const __m128 correction =
        select(upper, _mm_set1_ps(-4.371139e-8f), select(middle, _mm_set1_ps(-2.1855694e-8f), _mm_setzero_ps()));

    const __m128 z2 = _mm_mul_ps(z, z);
    __m128 poly = _mm_add_ps(_mm_set1_ps(-0.13877685f), _mm_mul_ps(z2, _mm_set1_ps(0.080537446f)));
    poly = _mm_add_ps(_mm_set1_ps(0.19977711f), _mm_mul_ps(z2, poly));
    poly = _mm_add_ps(_mm_set1_ps(-0.3333295f), _mm_mul_ps(z2, poly));
    const __m128 p = _mm_add_ps(z, _mm_mul_ps(_mm_mul_ps(z, z2), poly));
    _mm_storeu_ps(out, _mm_add_ps(base, _mm_add_ps(p, correction)));
}

} // namespace vc
