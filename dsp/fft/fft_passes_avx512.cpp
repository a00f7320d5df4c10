// Passes for processors with AVX-512F, in the split layout at sixteen lanes:
// groups of sixteen consecutive points as sixteen real parts then sixteen
// imaginary parts, each held in its own 512-bit register. A twiddle product is
// then two multiplies and two fused multiply-adds with no lane swaps, and
// multiplying by i is a renaming of registers.
//
// The first pass is a whole 16-point DFT (two radix-4 layers fused in registers)
// across sixteen independent inputs, followed by one 16x16 transpose so each
// DFT's outputs become one group; every later pass spans at least 16 points and
// so never moves data between lanes. The outermost pass writes interleaved
// complex values again.
//
// Everything compiled for AVX-512 stays below the target pragma and in this
// file's anonymous namespace: no inline function shared with other files is ever
// instantiated with AVX-512 instructions.
#include "dsp/fft/fft_passes.h"

// GCC 12's AVX-512 intrinsics build their "undefined" operand from a variable
// initialised with itself, which its own -Wmaybe-uninitialized then reports
// wherever an unpack is inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,fma"))), apply_to = function)
#else
#pragma GCC target("avx512f,fma")
#endif

namespace vc::fftpass {

namespace {

using v16 = __m512;

struct cv {
    v16 re;
    v16 im;
};

inline cv loadGroup(const float* p) noexcept { return {_mm512_loadu_ps(p), _mm512_loadu_ps(p + 16)}; }

inline void storeGroup(float* p, cv v) noexcept
{
    _mm512_storeu_ps(p, v.re);
    _mm512_storeu_ps(p + 16, v.im);
}

// Sixteen interleaved complex values into real and imaginary registers and back.
inline cv loadInterleaved(const float* p) noexcept
{
    const v16 a = _mm512_loadu_ps(p);
    const v16 b = _mm512_loadu_ps(p + 16);
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    return {_mm512_permutex2var_ps(a, even, b), _mm512_permutex2var_ps(a, odd, b)};
}

inline void storeInterleaved(float* p, cv v) noexcept
{
    const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i high = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    _mm512_storeu_ps(p, _mm512_permutex2var_ps(v.re, low, v.im));
    _mm512_storeu_ps(p + 16, _mm512_permutex2var_ps(v.re, high, v.im));
}

inline cv add(cv a, cv b) noexcept { return {_mm512_add_ps(a.re, b.re), _mm512_add_ps(a.im, b.im)}; }
inline cv sub(cv a, cv b) noexcept { return {_mm512_sub_ps(a.re, b.re), _mm512_sub_ps(a.im, b.im)}; }

inline cv mul(cv x, v16 wr, v16 wi) noexcept
{
    return {_mm512_fmsub_ps(x.re, wr, _mm512_mul_ps(x.im, wi)), _mm512_fmadd_ps(x.re, wi, _mm512_mul_ps(x.im, wr))};
}

// x times the twiddle group at w (sixteen real parts, sixteen imaginary parts).
inline cv mul(cv x, const float* w) noexcept { return mul(x, _mm512_loadu_ps(w), _mm512_loadu_ps(w + 16)); }

// y0 = t0 + t2, y2 = t0 - t2, y1/y3 = (x0 - x2) +- s*i*(x1 - x3), s = -1 forward, +1 inverse.
template <bool Inverse>
inline void butterfly4(cv& x0, cv& x1, cv& x2, cv& x3) noexcept
{
    const cv t0 = add(x0, x2);
    const cv t1 = sub(x0, x2);
    const cv t2 = add(x1, x3);
    const cv t3 = sub(x1, x3);
    x0 = add(t0, t2);
    x2 = sub(t0, t2);
    if constexpr (Inverse) {
        x1 = {_mm512_sub_ps(t1.re, t3.im), _mm512_add_ps(t1.im, t3.re)};
        x3 = {_mm512_add_ps(t1.re, t3.im), _mm512_sub_ps(t1.im, t3.re)};
    } else {
        x1 = {_mm512_add_ps(t1.re, t3.im), _mm512_sub_ps(t1.im, t3.re)};
        x3 = {_mm512_sub_ps(t1.re, t3.im), _mm512_add_ps(t1.im, t3.re)};
    }
}

// x[0 ... 15] := their 16-point DFT, each lane on its own: inputs s = 4*s1 + s2,
// outputs k = k1 + 4*k2, so W16^(s*k) = W4^(s1*k1) * W16^(s2*k1) * W4^(s2*k2).
// Leaves X[k] in x[4*(k % 4) + k / 4].
template <bool Inverse>
inline void dft16(cv* x) noexcept
{
    for (int s2 = 0; s2 < 4; ++s2) butterfly4<Inverse>(x[s2], x[4 + s2], x[8 + s2], x[12 + s2]);
    // cos and sin of e*pi/8 for the exponents e = s2*k1 = 0 ... 9 that occur.
    constexpr float c1 = 0.923879532511286756f, c2 = 0.707106781186547524f, c3 = 0.382683432365089772f;
    constexpr float cosine[10] = {1.0f, c1, c2, c3, 0.0f, -c3, -c2, -c1, -1.0f, -c1};
    constexpr float sine[10] = {0.0f, c3, c2, c1, 1.0f, c1, c2, c3, 0.0f, -c3};
    constexpr float sign = Inverse ? 1.0f : -1.0f;
    for (int k1 = 1; k1 < 4; ++k1) {
        for (int s2 = 1; s2 < 4; ++s2) {
            const int e = s2 * k1;
            const float wr = cosine[e];
            const float wi = sign * sine[e];
            x[4 * k1 + s2] = mul(x[4 * k1 + s2], _mm512_set1_ps(wr), _mm512_set1_ps(wi));
        }
    }
    for (int k1 = 0; k1 < 4; ++k1) butterfly4<Inverse>(x[4 * k1], x[4 * k1 + 1], x[4 * k1 + 2], x[4 * k1 + 3]);
}

// The low / high 64-bit pairs of each 128-bit lane of a and b, interleaved.
inline v16 pairsLow(v16 a, v16 b) noexcept
{
    return _mm512_castpd_ps(_mm512_unpacklo_pd(_mm512_castps_pd(a), _mm512_castps_pd(b)));
}

inline v16 pairsHigh(v16 a, v16 b) noexcept
{
    return _mm512_castpd_ps(_mm512_unpackhi_pd(_mm512_castps_pd(a), _mm512_castps_pd(b)));
}

// Rows r[0 ... 15] to columns: afterwards r[i] holds element i of every former row.
inline void transpose16(v16* r) noexcept
{
    // A 4x4 transpose inside every 128-bit lane of each group of four rows: s[4g + c]
    // then holds, in its lane l, element 4l + c of rows 4g ... 4g + 3.
    v16 s[16];
    for (int g = 0; g < 4; ++g) {
        const v16 t0 = _mm512_unpacklo_ps(r[4 * g], r[4 * g + 1]);
        const v16 t1 = _mm512_unpackhi_ps(r[4 * g], r[4 * g + 1]);
        const v16 t2 = _mm512_unpacklo_ps(r[4 * g + 2], r[4 * g + 3]);
        const v16 t3 = _mm512_unpackhi_ps(r[4 * g + 2], r[4 * g + 3]);
        s[4 * g] = pairsLow(t0, t2);
        s[4 * g + 1] = pairsHigh(t0, t2);
        s[4 * g + 2] = pairsLow(t1, t3);
        s[4 * g + 3] = pairsHigh(t1, t3);
    }
    // Then a 4x4 transpose of 128-bit lanes across s[c], s[4 + c], s[8 + c], s[12 + c].
    for (int c = 0; c < 4; ++c) {
        const v16 u0 = _mm512_shuffle_f32x4(s[c], s[4 + c], _MM_SHUFFLE(1, 0, 1, 0));
        const v16 u1 = _mm512_shuffle_f32x4(s[c], s[4 + c], _MM_SHUFFLE(3, 2, 3, 2));
        const v16 u2 = _mm512_shuffle_f32x4(s[8 + c], s[12 + c], _MM_SHUFFLE(1, 0, 1, 0));
        const v16 u3 = _mm512_shuffle_f32x4(s[8 + c], s[12 + c], _MM_SHUFFLE(3, 2, 3, 2));
        r[c] = _mm512_shuffle_f32x4(u0, u2, _MM_SHUFFLE(2, 0, 2, 0));
        r[4 + c] = _mm512_shuffle_f32x4(u0, u2, _MM_SHUFFLE(3, 1, 3, 1));
        r[8 + c] = _mm512_shuffle_f32x4(u1, u3, _MM_SHUFFLE(2, 0, 2, 0));
        r[12 + c] = _mm512_shuffle_f32x4(u1, u3, _MM_SHUFFLE(3, 1, 3, 1));
    }
}

constexpr std::uint32_t lanes = 16;
#include "dsp/fft/fft_pass_sweeps.inc"

template <bool Inverse>
void run(const tables& t, const float* in, float* out) noexcept
{
    const std::uint32_t n = t.n;
    const std::uint32_t sixteenth = n / 16;
    const std::uint16_t* position = t.splitPosition;

    // First pass: sixteen 16-point DFTs side by side, the DFT of lane l over the
    // inputs j0 + l + s*n/16; its outputs become one group at its stage-order position.
    for (std::uint32_t j0 = 0; j0 < sixteenth; j0 += 16) {
        cv x[16];
        for (std::uint32_t s = 0; s < 16; ++s) x[s] = loadInterleaved(in + 2 * (j0 + s * sixteenth));
        dft16<Inverse>(x);
        v16 re[16], im[16];
        for (int k = 0; k < 16; ++k) {
            re[k] = x[4 * (k % 4) + k / 4].re;
            im[k] = x[4 * (k % 4) + k / 4].im;
        }
        transpose16(re);
        transpose16(im);
        for (int l = 0; l < 16; ++l) storeGroup(out + 2 * position[j0 + l], {re[l], im[l]});
    }

    // The radix-4 passes in place, span 16, 64, ..., two at a time as one radix-16
    // pass while two remain, so the array is swept half as often; the outermost
    // one (when the plan ends in radix 4) writes interleaved values. A plan that
    // ends in radix 2 takes its last radix-4 pass together with that one.
    const std::size_t stages = t.splitStageCount;
    const std::size_t sweptHere = t.splitRadix2Last ? stages - 1 : stages;
    for (std::size_t q = 0; q < sweptHere; q += 2) {
        const std::uint32_t a = 16u << (2 * q);
        const bool pair = q + 1 < sweptHere;
        const bool last = !t.splitRadix2Last && q + (pair ? 2 : 1) == stages;
        if (pair && last)
            radix16Pass<Inverse, true>(out, n, a, t.splitStage[q], t.splitStage[q + 1]);
        else if (pair)
            radix16Pass<Inverse, false>(out, n, a, t.splitStage[q], t.splitStage[q + 1]);
        else if (last)
            radix4Pass<Inverse, true>(out, n, a, t.splitStage[q]);
        else
            radix4Pass<Inverse, false>(out, n, a, t.splitStage[q]);
    }

    if (t.splitRadix2Last) radix8LastPass<Inverse>(out, n, t.splitStage[stages - 1], t.splitGrouped);
}

} // namespace

void passesAvx512(const tables& t, const float* in, float* out) noexcept
{
    if (t.inverse)
        run<true>(t, in, out);
    else
        run<false>(t, in, out);
}

} // namespace vc::fftpass

#if defined(__clang__)
#pragma clang attribute pop
#endif
