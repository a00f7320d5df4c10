// The same passes for processors with AVX2 and FMA. A 256-bit register holds one
// whole group of the working layout, [four real parts | four imaginary parts], so
// each butterfly step handles four points with half the instructions; the
// twiddles come as [re re] and [-im im] so a product is one multiply and one
// fused multiply-add around a swap of the register's halves.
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

inline v8 load(const float* p) noexcept { return _mm256_loadu_ps(p); }
inline void store(float* p, v8 v) noexcept { _mm256_storeu_ps(p, v); }
inline v8 swapHalves(v8 v) noexcept { return _mm256_permute2f128_ps(v, v, 1); }

// x times the twiddle group at w: [xr | xi]*[wr | wr] + [xi | xr]*[-wi | wi].
inline v8 mul(v8 x, const float* w) noexcept
{
    return _mm256_fmadd_ps(swapHalves(x), load(w + 8), _mm256_mul_ps(x, load(w)));
}

// s*i*t for s = -1 (forward) gives (t.im, -t.re), for s = +1 (-t.im, t.re): the
// halves swapped and one half's sign flipped.
template <bool Inverse>
inline v8 timesSignedI(v8 t) noexcept
{
    const v8 sign = Inverse ? _mm256_setr_ps(-0.0f, -0.0f, -0.0f, -0.0f, 0.0f, 0.0f, 0.0f, 0.0f)
                            : _mm256_setr_ps(0.0f, 0.0f, 0.0f, 0.0f, -0.0f, -0.0f, -0.0f, -0.0f);
    return _mm256_xor_ps(swapHalves(t), sign);
}

template <bool Inverse>
inline void butterfly4(v8& x0, v8& x1, v8& x2, v8& x3) noexcept
{
    const v8 t0 = _mm256_add_ps(x0, x2);
    const v8 t1 = _mm256_sub_ps(x0, x2);
    const v8 t2 = _mm256_add_ps(x1, x3);
    const v8 u = timesSignedI<Inverse>(_mm256_sub_ps(x1, x3));
    x0 = _mm256_add_ps(t0, t2);
    x2 = _mm256_sub_ps(t0, t2);
    x1 = _mm256_add_ps(t1, u);
    x3 = _mm256_sub_ps(t1, u);
}

// Four interleaved points to one group and back.
inline v8 loadInterleaved(const float* p) noexcept
{
    return _mm256_permutevar8x32_ps(load(p), _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
}

inline void storeInterleaved(float* p, v8 v) noexcept
{
    store(p, _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}

// One radix-4 step on the groups at p, p + 2a, p + 4a, p + 6a (floats).
template <bool Inverse>
inline void twiddledButterfly(float* p, std::uint32_t a, const float* w, v8& x0, v8& x1, v8& x2, v8& x3) noexcept
{
    x0 = load(p);
    x1 = mul(load(p + 2 * a), w);
    x2 = mul(load(p + 4 * a), w + 16);
    x3 = mul(load(p + 6 * a), w + 32);
    butterfly4<Inverse>(x0, x1, x2, x3);
}

template <bool Inverse>
void run(const tables& t, const float* in, float* out) noexcept
{
    const std::uint32_t n = t.n;
    const std::uint32_t quarter = n / 4;
    const std::uint16_t* position = t.position;

    // First pass: the butterfly runs across four consecutive j, then a 4x4
    // transpose (done in both halves at once) makes each j's four results a group.
    for (std::uint32_t j = 0; j < quarter; j += 4) {
        v8 x0 = loadInterleaved(in + 2 * j);
        v8 x1 = loadInterleaved(in + 2 * (j + quarter));
        v8 x2 = loadInterleaved(in + 2 * (j + 2 * quarter));
        v8 x3 = loadInterleaved(in + 2 * (j + 3 * quarter));
        butterfly4<Inverse>(x0, x1, x2, x3);
        const v8 lo01 = _mm256_unpacklo_ps(x0, x1);
        const v8 lo23 = _mm256_unpacklo_ps(x2, x3);
        const v8 hi01 = _mm256_unpackhi_ps(x0, x1);
        const v8 hi23 = _mm256_unpackhi_ps(x2, x3);
        store(out + 2 * position[j], _mm256_shuffle_ps(lo01, lo23, _MM_SHUFFLE(1, 0, 1, 0)));
        store(out + 2 * position[j + 1], _mm256_shuffle_ps(lo01, lo23, _MM_SHUFFLE(3, 2, 3, 2)));
        store(out + 2 * position[j + 2], _mm256_shuffle_ps(hi01, hi23, _MM_SHUFFLE(1, 0, 1, 0)));
        store(out + 2 * position[j + 3], _mm256_shuffle_ps(hi01, hi23, _MM_SHUFFLE(3, 2, 3, 2)));
    }

    const std::uint32_t g = t.radix2Last ? 2 * n : n;
    for (std::size_t q = t.stageCount - 1; q >= 1; --q) {
        const std::uint32_t a = g >> (2 * (q + 1));
        for (std::uint32_t block = 0; block < n; block += 4 * a) {
            const float* w = t.wideStage[q];
            for (std::uint32_t j = 0; j < a; j += 4, w += 48) {
                float* p = out + 2 * (block + j);
                v8 x0, x1, x2, x3;
                twiddledButterfly<Inverse>(p, a, w, x0, x1, x2, x3);
                store(p, x0);
                store(p + 2 * a, x1);
                store(p + 4 * a, x2);
                store(p + 6 * a, x3);
            }
        }
    }

    if (t.radix2Last) {
        const float* w = t.wideGrouped;
        for (std::uint32_t k = 0; k < n / 2; k += 4, w += 16) {
            float* p = out + 2 * k;
            const v8 x0 = load(p);
            const v8 x1 = mul(load(p + n), w);
            storeInterleaved(p, _mm256_add_ps(x0, x1));
            storeInterleaved(p + n, _mm256_sub_ps(x0, x1));
        }
        return;
    }

    const float* w = t.wideStage[0];
    for (std::uint32_t j = 0; j < quarter; j += 4, w += 48) {
        float* p = out + 2 * j;
        v8 x0, x1, x2, x3;
        twiddledButterfly<Inverse>(p, quarter, w, x0, x1, x2, x3);
        storeInterleaved(p, x0);
        storeInterleaved(p + 2 * quarter, x1);
        storeInterleaved(p + 4 * quarter, x2);
        storeInterleaved(p + 6 * quarter, x3);
    }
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
