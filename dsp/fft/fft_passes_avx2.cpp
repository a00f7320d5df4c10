// Passes for processors with AVX2 and FMA, in the split layout of the AVX-512
// ones at eight lanes: groups of eight consecutive points as eight real parts
// then eight imaginary parts, each in its own 256-bit register, so a twiddle
// product needs no lane swaps. The first pass is an 8-point DFT across eight
// independent inputs and one 8x8 transpose; every later pass spans at least
// eight points.
//
// Everything compiled for AVX2 stays below the target pragma and in this file's
// anonymous namespace: no inline function shared with other files is ever
// instantiated with AVX2 instructions.
#include "dsp/fft/fft_passes.h"

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC target("avx2,fma")
#endif

namespace vc::fftpass {

namespace {

using v8 = __m256;

struct cv {
    v8 re;
    v8 im;
};

inline cv loadGroup(const float* p) noexcept { return {_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8)}; }

inline void storeGroup(float* p, cv v) noexcept
{
    _mm256_storeu_ps(p, v.re);
    _mm256_storeu_ps(p + 8, v.im);
}

// Eight interleaved complex values into real and imaginary registers, in the
// lane order of inputOrder: an in-lane shuffle each, and the order is undone for
// free by where the first pass stores.
constexpr std::uint32_t inputOrder[8] = {0, 1, 4, 5, 2, 3, 6, 7};

inline cv loadInterleaved(const float* p) noexcept
{
    const v8 a = _mm256_loadu_ps(p);
    const v8 b = _mm256_loadu_ps(p + 8);
    return {_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))};
}

inline void storeInterleaved(float* p, cv v) noexcept
{
    const v8 low = _mm256_unpacklo_ps(v.re, v.im);
    const v8 high = _mm256_unpackhi_ps(v.re, v.im);
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(low, high, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(low, high, 0x31));
}

inline cv add(cv a, cv b) noexcept { return {_mm256_add_ps(a.re, b.re), _mm256_add_ps(a.im, b.im)}; }
inline cv sub(cv a, cv b) noexcept { return {_mm256_sub_ps(a.re, b.re), _mm256_sub_ps(a.im, b.im)}; }

inline cv mul(cv x, v8 wr, v8 wi) noexcept
{
    return {_mm256_fmsub_ps(x.re, wr, _mm256_mul_ps(x.im, wi)), _mm256_fmadd_ps(x.re, wi, _mm256_mul_ps(x.im, wr))};
}

// x times the twiddle group at w (eight real parts, eight imaginary parts).
inline cv mul(cv x, const float* w) noexcept { return mul(x, _mm256_loadu_ps(w), _mm256_loadu_ps(w + 8)); }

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
        x1 = {_mm256_sub_ps(t1.re, t3.im), _mm256_add_ps(t1.im, t3.re)};
        x3 = {_mm256_add_ps(t1.re, t3.im), _mm256_sub_ps(t1.im, t3.re)};
    } else {
        x1 = {_mm256_add_ps(t1.re, t3.im), _mm256_sub_ps(t1.im, t3.re)};
        x3 = {_mm256_sub_ps(t1.re, t3.im), _mm256_add_ps(t1.im, t3.re)};
    }
}

// x[0 ... 7] := their 8-point DFT, each lane on its own: inputs s = 2*s1 + s2,
// outputs k = k1 + 4*k2, so W8^(s*k) = W4^(s1*k1) * W8^(s2*k1) * W2^(s2*k2).
// Leaves X[k] in x[2*(k % 4) + k / 4].
template <bool Inverse>
inline void dft8(cv* x) noexcept
{
    butterfly4<Inverse>(x[0], x[2], x[4], x[6]);
    butterfly4<Inverse>(x[1], x[3], x[5], x[7]);
    constexpr float h = 0.707106781186547524f;
    constexpr float sign = Inverse ? 1.0f : -1.0f;
    x[3] = mul(x[3], _mm256_set1_ps(h), _mm256_set1_ps(sign * h));
    x[5] = {_mm256_mul_ps(_mm256_set1_ps(-sign), x[5].im), _mm256_mul_ps(_mm256_set1_ps(sign), x[5].re)};
    x[7] = mul(x[7], _mm256_set1_ps(-h), _mm256_set1_ps(sign * h));
    for (int k1 = 0; k1 < 4; ++k1) {
        const cv a = x[2 * k1];
        const cv b = x[2 * k1 + 1];
        x[2 * k1] = add(a, b);
        x[2 * k1 + 1] = sub(a, b);
    }
}

// Rows r[0 ... 7] to columns: afterwards r[i] holds element i of every former row.
inline void transpose8(v8* r) noexcept
{
    v8 s[8];
    for (int g = 0; g < 2; ++g) {
        const v8 t0 = _mm256_unpacklo_ps(r[4 * g], r[4 * g + 1]);
        const v8 t1 = _mm256_unpackhi_ps(r[4 * g], r[4 * g + 1]);
        const v8 t2 = _mm256_unpacklo_ps(r[4 * g + 2], r[4 * g + 3]);
        const v8 t3 = _mm256_unpackhi_ps(r[4 * g + 2], r[4 * g + 3]);
        s[4 * g] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        s[4 * g + 1] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        s[4 * g + 2] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        s[4 * g + 3] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int c = 0; c < 4; ++c) {
        r[c] = _mm256_permute2f128_ps(s[c], s[4 + c], 0x20);
        r[4 + c] = _mm256_permute2f128_ps(s[c], s[4 + c], 0x31);
    }
}

constexpr std::uint32_t lanes = 8;
#include "dsp/fft/fft_pass_sweeps.inc"

template <bool Inverse>
void run(const tables& t, const float* in, float* out) noexcept
{
    const std::uint32_t n = t.n;
    const std::uint32_t eighth = n / 8;
    const std::uint16_t* position = t.splitPosition;

    for (std::uint32_t j0 = 0; j0 < eighth; j0 += 8) {
        cv x[8];
        for (std::uint32_t s = 0; s < 8; ++s) x[s] = loadInterleaved(in + 2 * (j0 + s * eighth));
        dft8<Inverse>(x);
        v8 re[8], im[8];
        for (int k = 0; k < 8; ++k) {
            re[k] = x[2 * (k % 4) + k / 4].re;
            im[k] = x[2 * (k % 4) + k / 4].im;
        }
        transpose8(re);
        transpose8(im);
        for (int l = 0; l < 8; ++l) storeGroup(out + 2 * position[j0 + inputOrder[l]], {re[l], im[l]});
    }

    const std::size_t stages = t.splitStageCount;
    const std::size_t sweptHere = t.splitRadix2Last ? stages - 1 : stages;
    for (std::size_t q = 0; q < sweptHere; q += 2) {
        const std::uint32_t a = 8u << (2 * q);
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

void passesAvx2(const tables& t, const float* in, float* out) noexcept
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
