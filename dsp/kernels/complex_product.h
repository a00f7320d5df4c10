#pragma once
// The complex product of the scalar and SSE kernel forms (and the IQ
// corrector's analysis), shared so that they round alike.
#include "dsp/buffer/buff.h"

#include <immintrin.h>

namespace vc {

// Two complex products a*b at once, a and b as (re, im, re, im):
// re = ar*br - ai*bi, im = ar*bi + ai*br.
inline __m128 complexProduct(__m128 a, __m128 b)
{
    const __m128 bre = _mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128 bim = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 3, 1, 1));
    const __m128 swapped = _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1));
    const __m128 evenNegated = _mm_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f);
    return _mm_add_ps(_mm_mul_ps(a, bre), _mm_xor_ps(_mm_mul_ps(swapped, bim), evenNegated));
}

// The same formula for one pair, for the elements a vector step leaves over.
inline complexf complexProduct(complexf a, complexf b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.imag() * b.real() + a.real() * b.imag()};
}

} // namespace vc
