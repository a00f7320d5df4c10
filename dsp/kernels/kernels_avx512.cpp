// The AVX-512 form of the sums of products: sixteen floats (eight complex values)
// a step, the rest through the AVX2/FMA form. The other kernels gain nothing
// measurable from the wider registers, so this form's table takes them from the
// AVX2 one.
//
// As in the AVX2 file, everything compiled for AVX-512 stays below the target
// pragma and in the anonymous namespace.
#include "dsp/kernels/form_tables.h"

#include <immintrin.h>

// GCC 12's AVX-512 intrinsics pass an undefined vector as the unused merge
// operand, which -Wmaybe-uninitialized reports at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx2,fma"))), apply_to = function)
#else
#pragma GCC target("avx512f,avx2,fma")
#endif

namespace vc::kernelforms {

namespace {

using cf = std::complex<float>;
using v16 = __m512;

inline const float* floats(const cf* p) noexcept { return reinterpret_cast<const float*>(p); }
inline float* floats(cf* p) noexcept { return reinterpret_cast<float*>(p); }
inline v16 load(const float* p) noexcept { return _mm512_loadu_ps(p); }
inline void store(float* p, v16 v) noexcept { _mm512_storeu_ps(p, v); }

template <std::size_t Terms>
inline void sumTerms(const float* const* xs, const float* const* hs, std::size_t at, v16& byReal, v16& byImag) noexcept
{
    for (std::size_t t = 0; t < Terms; ++t) {
        const v16 xv = load(xs[t] + at);
        const v16 hv = load(hs[t] + at);
        byReal = _mm512_fmadd_ps(xv, _mm512_moveldup_ps(hv), byReal);
        byImag = _mm512_fmadd_ps(xv, _mm512_movehdup_ps(hv), byImag);
    }
}

// (byReal.re - byImag.im, byReal.im + byImag.re); 1 * byReal is exact, so the
// fused form rounds once, as an add or subtract would.
inline v16 combine(v16 byReal, v16 byImag) noexcept
{
    return _mm512_fmaddsub_ps(_mm512_set1_ps(1.0f), byReal, _mm512_permute_ps(byImag, _MM_SHUFFLE(2, 3, 0, 1)));
}

template <std::size_t Terms>
void sumGroup(cf* acc, const cf* const* x, const cf* const* h, std::size_t n, bool add)
{
    const float* xs[Terms];
    const float* hs[Terms];
    for (std::size_t t = 0; t < Terms; ++t) {
        xs[t] = floats(x[t]);
        hs[t] = floats(h[t]);
    }
    float* out = floats(acc);
    const std::size_t count = 2 * n;
    std::size_t f = 0;
    for (; f + 32 <= count; f += 32) {
        v16 r0 = add ? load(out + f) : _mm512_setzero_ps();
        v16 r1 = add ? load(out + f + 16) : _mm512_setzero_ps();
        v16 i0 = _mm512_setzero_ps();
        v16 i1 = _mm512_setzero_ps();
        sumTerms<Terms>(xs, hs, f, r0, i0);
        sumTerms<Terms>(xs, hs, f + 16, r1, i1);
        store(out + f, combine(r0, i0));
        store(out + f + 16, combine(r1, i1));
    }
    const std::size_t done = f / 2;
    if (done < n) {
        const cf* xt[Terms];
        const cf* ht[Terms];
        for (std::size_t t = 0; t < Terms; ++t) {
            xt[t] = x[t] + done;
            ht[t] = h[t] + done;
        }
        avx2.sumOfProducts(acc + done, xt, ht, Terms, n - done, add);
    }
}

} // namespace

void sumOfProductsAvx512(cf* acc, const cf* const* x, const cf* const* h, std::size_t terms, std::size_t n, bool add)
{
    if (terms == 0) {
        avx2.sumOfProducts(acc, x, h, 0, n, add);
        return;
    }
    for (std::size_t first = 0; first < terms; first += 4, add = true) {
        const std::size_t left = terms - first;
        if (left == 1)
            sumGroup<1>(acc, x + first, h + first, n, add);
        else if (left == 2)
            sumGroup<2>(acc, x + first, h + first, n, add);
        else if (left == 3)
            sumGroup<3>(acc, x + first, h + first, n, add);
        else
            sumGroup<4>(acc, x + first, h + first, n, add);
    }
}

} // namespace vc::kernelforms

#if defined(__clang__)
#pragma clang attribute pop
#endif
