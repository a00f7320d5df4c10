// The AVX2/FMA form: eight floats (four complex values) a step; the elements a
// step leaves over go through the SSE form. Only the sums of products fuse
// their multiplies and adds; every other kernel rounds as the scalar form does,
// and the logarithm is log10x4's algorithm eight lanes wide, equal to it bit for
// bit. (The build compiles the kernel forms with -ffp-contract=off, so that the
// compiler fuses no multiply and add of its own.)
//
// Everything compiled for AVX2 stays below the target pragma and in this file's
// anonymous namespace: no inline function shared with other files is ever
// instantiated with AVX2 instructions, so none can reach a processor without them.
#include "dsp/kernels/form_tables.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC target("avx2,fma")
#endif

namespace vc::kernelforms {

namespace {

using cf = std::complex<float>;
using v8 = __m256;

inline const float* floats(const cf* p) noexcept { return reinterpret_cast<const float*>(p); }
inline float* floats(cf* p) noexcept { return reinterpret_cast<float*>(p); }
inline v8 load(const float* p) noexcept { return _mm256_loadu_ps(p); }
inline void store(float* p, v8 v) noexcept { _mm256_storeu_ps(p, v); }
inline v8 splat(float v) noexcept { return _mm256_set1_ps(v); }
inline __m256i splat(std::int32_t v) noexcept { return _mm256_set1_epi32(v); }
inline v8 select(v8 mask, v8 a, v8 b) noexcept { return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b)); }
// (re, im) pairs as (im, re).
inline v8 swapPairs(v8 v) noexcept { return _mm256_permute_ps(v, _MM_SHUFFLE(2, 3, 0, 1)); }

// Four complex products a*b with the scalar formula's roundings:
// (ar*br - ai*bi, ai*br + ar*bi), each product rounded before the sum.
inline v8 product(v8 a, v8 b) noexcept
{
    const v8 byReal = _mm256_mul_ps(a, _mm256_moveldup_ps(b));
    const v8 byImag = _mm256_mul_ps(a, _mm256_movehdup_ps(b));
    return _mm256_addsub_ps(byReal, swapPairs(byImag));
}

// The powers of the eight complex values at p in index order, re^2 + im^2.
inline v8 powers8(const float* p) noexcept
{
    const v8 v0 = load(p);
    const v8 v1 = load(p + 8);
    const v8 q0 = _mm256_mul_ps(v0, v0);
    const v8 q1 = _mm256_mul_ps(v1, v1);
    // The in-lane shuffles leave the pairs of powers as (0 1)(4 5)(2 3)(6 7).
    const v8 mixed = _mm256_add_ps(_mm256_shuffle_ps(q0, q1, _MM_SHUFFLE(2, 0, 2, 0)),
                                   _mm256_shuffle_ps(q0, q1, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(mixed), _MM_SHUFFLE(3, 1, 2, 0)));
}

inline float largest(v8 v) noexcept
{
    __m128 m = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    m = _mm_max_ss(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 1, 1, 1)));
    return _mm_cvtss_f32(m);
}

void add(const float* a, const float* b, float* out, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) store(out + i, _mm256_add_ps(load(a + i), load(b + i)));
    sse.add(a + i, b + i, out + i, n - i);
}

void multiply(const float* a, const float* b, float* out, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) store(out + i, _mm256_mul_ps(load(a + i), load(b + i)));
    sse.multiply(a + i, b + i, out + i, n - i);
}

void scale(const float* a, float c, float* out, std::size_t n)
{
    const v8 cv = splat(c);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) store(out + i, _mm256_mul_ps(cv, load(a + i)));
    sse.scale(a + i, c, out + i, n - i);
}

void complexMultiply(const cf* a, const cf* b, cf* out, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) store(floats(out + i), product(load(floats(a + i)), load(floats(b + i))));
    sse.complexMultiply(a + i, b + i, out + i, n - i);
}

void complexMultiplyAccumulate(const cf* a, const cf* b, cf* acc, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        float* o = floats(acc + i);
        store(o, _mm256_add_ps(load(o), product(load(floats(a + i)), load(floats(b + i)))));
    }
    sse.complexMultiplyAccumulate(a + i, b + i, acc + i, n - i);
}

void complexScale(const cf* a, cf c, cf* out, std::size_t n)
{
    const v8 cv = _mm256_setr_ps(c.real(), c.imag(), c.real(), c.imag(), c.real(), c.imag(), c.real(), c.imag());
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) store(floats(out + i), product(load(floats(a + i)), cv));
    sse.complexScale(a + i, c, out + i, n - i);
}

// One vector of bins through every term of a group. Each bin keeps two sums, of
// x * h.re and of x * h.im, built by fused multiply-adds and combined into the
// complex result once: two shuffles a term instead of three.
template <std::size_t Terms>
inline void sumTerms(const float* const* xs, const float* const* hs, std::size_t at, v8& byReal, v8& byImag) noexcept
{
    for (std::size_t t = 0; t < Terms; ++t) {
        const v8 xv = load(xs[t] + at);
        const v8 hv = load(hs[t] + at);
        byReal = _mm256_fmadd_ps(xv, _mm256_moveldup_ps(hv), byReal);
        byImag = _mm256_fmadd_ps(xv, _mm256_movehdup_ps(hv), byImag);
    }
}

// (re, im) = (byReal.re - byImag.im, byReal.im + byImag.re).
inline v8 combine(v8 byReal, v8 byImag) noexcept { return _mm256_addsub_ps(byReal, swapPairs(byImag)); }

// Up to four terms with their pointers in registers; two vectors a step give
// four independent chains, so the adds of one bin never wait on each other.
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
    for (; f + 16 <= count; f += 16) {
        v8 r0 = add ? load(out + f) : _mm256_setzero_ps();
        v8 r1 = add ? load(out + f + 8) : _mm256_setzero_ps();
        v8 i0 = _mm256_setzero_ps();
        v8 i1 = _mm256_setzero_ps();
        sumTerms<Terms>(xs, hs, f, r0, i0);
        sumTerms<Terms>(xs, hs, f + 8, r1, i1);
        store(out + f, combine(r0, i0));
        store(out + f + 8, combine(r1, i1));
    }
    if (f + 8 <= count) {
        v8 r0 = add ? load(out + f) : _mm256_setzero_ps();
        v8 i0 = _mm256_setzero_ps();
        sumTerms<Terms>(xs, hs, f, r0, i0);
        store(out + f, combine(r0, i0));
        f += 8;
    }
    const std::size_t done = f / 2;
    if (done < n) {
        const cf* xt[Terms];
        const cf* ht[Terms];
        for (std::size_t t = 0; t < Terms; ++t) {
            xt[t] = x[t] + done;
            ht[t] = h[t] + done;
        }
        sse.sumOfProducts(acc + done, xt, ht, Terms, n - done, add);
    }
}

void sumOfProducts(cf* acc, const cf* const* x, const cf* const* h, std::size_t terms, std::size_t n, bool add)
{
    if (terms == 0) {
        sse.sumOfProducts(acc, x, h, 0, n, add);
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

void applyWindow(const cf* in, const float* w, cf* out, std::size_t n)
{
    // w0..w7 as (w0 w0 w1 w1 | w2 w2 w3 w3) and (w4 w4 w5 w5 | w6 w6 w7 w7).
    const __m256i low = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i high = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const v8 wv = load(w + i);
        store(floats(out + i), _mm256_mul_ps(_mm256_permutevar8x32_ps(wv, low), load(floats(in + i))));
        store(floats(out + i + 4), _mm256_mul_ps(_mm256_permutevar8x32_ps(wv, high), load(floats(in + i + 4))));
    }
    sse.applyWindow(in + i, w + i, out + i, n - i);
}

void conjugate(const cf* in, cf* out, std::size_t n)
{
    const v8 oddSign = _mm256_setr_ps(0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) store(floats(out + i), _mm256_xor_ps(load(floats(in + i)), oddSign));
    sse.conjugate(in + i, out + i, n - i);
}

float peakPower(const cf* in, std::size_t n)
{
    v8 best = _mm256_setzero_ps();
    std::size_t i = 0;
    // The power first: a NaN power is passed over, as std::max passes it over.
    for (; i + 8 <= n; i += 8) best = _mm256_max_ps(powers8(floats(in + i)), best);
    const float tail = sse.peakPower(in + i, n - i);
    const float head = largest(best);
    return head < tail ? tail : head;
}

float clip(const cf* in, cf* out, std::size_t n)
{
    const v8 one = splat(1.0f);
    const __m256i evenLanes = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    v8 best = _mm256_setzero_ps();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const v8 v = load(floats(in + i));
        const v8 squares = _mm256_mul_ps(v, v);
        // (p0 p0 p1 p1 | p2 p2 p3 p3): im^2 + re^2 in the odd lanes is the same value.
        const v8 p = _mm256_add_ps(squares, swapPairs(squares));
        best = _mm256_max_ps(p, best);
        const v8 inside = _mm256_cmp_ps(p, one, _CMP_LE_OQ);
        if (_mm256_movemask_ps(inside) == 0xff) {
            // Most samples are inside: no root to take.
            store(floats(out + i), v);
            continue;
        }
        const __m128 p4 = _mm256_castps256_ps128(_mm256_permutevar8x32_ps(p, evenLanes));
        const __m128 root = _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_cvtps_pd(p4)));
        const v8 roots = _mm256_set_m128(_mm_unpackhi_ps(root, root), _mm_unpacklo_ps(root, root));
        store(floats(out + i), select(inside, v, _mm256_div_ps(v, roots)));
    }
    const float tail = sse.clip(in + i, out + i, n - i);
    const float head = largest(best);
    return head < tail ? tail : head;
}

void powerScaled(const cf* in, float c, float* out, std::size_t n)
{
    const v8 cv = splat(c);
    const __m256d floor = _mm256_set1_pd(1e-37);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const v8 pc = _mm256_mul_ps(powers8(floats(in + i)), cv);
        const __m128 lo = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(pc)), floor));
        const __m128 hi = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(pc, 1)), floor));
        store(out + i, _mm256_set_m128(hi, lo));
    }
    sse.powerScaled(in + i, c, out + i, n - i);
}

// k_log1pf's constants and the split 1/ln(10) and log10(2), as in log10x4.
constexpr float Lg1 = 0xaaaaaa.0p-24f;
constexpr float Lg2 = 0xccce13.0p-25f;
constexpr float Lg3 = 0x91e9ee.0p-25f;
constexpr float Lg4 = 0xf89e26.0p-26f;
constexpr float ivln10hi = 4.3432617188e-01f;
constexpr float ivln10lo = -3.1689971365e-05f;
constexpr float log10_2hi = 3.0102920532e-01f;
constexpr float log10_2lo = 7.9034151668e-07f;

// log10x4 eight lanes wide: the same operations in the same order, so the same bits.
v8 log10x8(v8 x) noexcept
{
    const __m256i bits = _mm256_castps_si256(x);
    const __m256i zero = _mm256_setzero_si256();
    const v8 isZero = _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_slli_epi32(bits, 1), zero));
    const __m256i negativeOrNan = _mm256_or_si256(_mm256_cmpgt_epi32(zero, bits), _mm256_cmpgt_epi32(bits, splat(0x7f800000)));
    const v8 isNan = _mm256_andnot_ps(isZero, _mm256_castsi256_ps(negativeOrNan));
    const v8 isInf = _mm256_castsi256_ps(_mm256_cmpeq_epi32(bits, splat(0x7f800000)));
    const __m256i isSubnormal =
        _mm256_and_si256(_mm256_cmpgt_epi32(bits, zero), _mm256_cmpgt_epi32(splat(0x00800000), bits));

    const v8 scaled = select(_mm256_castsi256_ps(isSubnormal), _mm256_mul_ps(x, splat(0x1p25f)), x);
    __m256i k = _mm256_and_si256(isSubnormal, splat(-25));

    __m256i ix = _mm256_add_epi32(_mm256_castps_si256(scaled), splat(0x3f800000 - 0x3f3504f3));
    k = _mm256_add_epi32(k, _mm256_sub_epi32(_mm256_srli_epi32(ix, 23), splat(0x7f)));
    ix = _mm256_add_epi32(_mm256_and_si256(ix, splat(0x007fffff)), splat(0x3f3504f3));
    const v8 f = _mm256_sub_ps(_mm256_castsi256_ps(ix), splat(1.0f));

    const v8 s = _mm256_div_ps(f, _mm256_add_ps(splat(2.0f), f));
    const v8 z = _mm256_mul_ps(s, s);
    const v8 w = _mm256_mul_ps(z, z);
    const v8 t1 = _mm256_mul_ps(w, _mm256_add_ps(splat(Lg2), _mm256_mul_ps(w, splat(Lg4))));
    const v8 t2 = _mm256_mul_ps(z, _mm256_add_ps(splat(Lg1), _mm256_mul_ps(w, splat(Lg3))));
    const v8 r = _mm256_add_ps(t2, t1);
    const v8 hfsq = _mm256_mul_ps(_mm256_mul_ps(splat(0.5f), f), f);
    const v8 highBits = _mm256_castsi256_ps(splat(static_cast<std::int32_t>(0xfffff000u)));
    const v8 hi = _mm256_and_ps(_mm256_sub_ps(f, hfsq), highBits);
    const v8 lo = _mm256_add_ps(_mm256_sub_ps(_mm256_sub_ps(f, hi), hfsq), _mm256_mul_ps(s, _mm256_add_ps(hfsq, r)));
    const v8 dk = _mm256_cvtepi32_ps(k);

    v8 y = _mm256_mul_ps(dk, splat(log10_2lo));
    y = _mm256_add_ps(y, _mm256_mul_ps(_mm256_add_ps(lo, hi), splat(ivln10lo)));
    y = _mm256_add_ps(y, _mm256_mul_ps(lo, splat(ivln10hi)));
    y = _mm256_add_ps(y, _mm256_mul_ps(hi, splat(ivln10hi)));
    y = _mm256_add_ps(y, _mm256_mul_ps(dk, splat(log10_2hi)));

    y = select(isInf, x, y);
    y = select(isZero, splat(-INFINITY), y);
    return _mm256_or_ps(y, isNan);
}

void powerLog10(const cf* in, float* out, std::size_t n)
{
    const v8 floor = splat(1e-37f);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) store(out + i, log10x8(_mm256_add_ps(powers8(floats(in + i)), floor)));
    sse.powerLog10(in + i, out + i, n - i);
}

void log10(const float* in, float* out, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) store(out + i, log10x8(load(in + i)));
    sse.log10(in + i, out + i, n - i);
}

} // namespace

const kernelTable avx2 = {kernelForm::avx2, add, multiply, scale, complexMultiply, complexMultiplyAccumulate,
                          complexScale, sumOfProducts, applyWindow, conjugate, peakPower, clip, powerScaled,
                          powerLog10, log10};

} // namespace vc::kernelforms

#if defined(__clang__)
#pragma clang attribute pop
#endif
