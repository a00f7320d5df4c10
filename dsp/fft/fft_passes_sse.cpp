// Four-lane passes for every x86-64 processor: each vector holds one lane
// (real or imaginary parts) of four consecutive points.
#include "dsp/fft/fft_passes.h"

#include <immintrin.h>

namespace vc::fftpass {

namespace {

struct lanes {
    __m128 re;
    __m128 im;
};

// Four interleaved complex values into real and imaginary lanes.
inline lanes loadInterleaved(const float* p) noexcept
{
    const __m128 a = _mm_loadu_ps(p);
    const __m128 b = _mm_loadu_ps(p + 4);
    return {_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))};
}

inline void storeInterleaved(float* p, lanes v) noexcept
{
    _mm_storeu_ps(p, _mm_unpacklo_ps(v.re, v.im));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(v.re, v.im));
}

inline lanes loadGroup(const float* p) noexcept { return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4)}; }

inline void storeGroup(float* p, lanes v) noexcept
{
    _mm_storeu_ps(p, v.re);
    _mm_storeu_ps(p + 4, v.im);
}

inline lanes add(lanes a, lanes b) noexcept { return {_mm_add_ps(a.re, b.re), _mm_add_ps(a.im, b.im)}; }
inline lanes sub(lanes a, lanes b) noexcept { return {_mm_sub_ps(a.re, b.re), _mm_sub_ps(a.im, b.im)}; }

// a times the twiddle group at w (four real parts, four imaginary parts).
inline lanes mul(lanes a, const float* w) noexcept
{
    const __m128 wr = _mm_loadu_ps(w);
    const __m128 wi = _mm_loadu_ps(w + 4);
    return {_mm_sub_ps(_mm_mul_ps(a.re, wr), _mm_mul_ps(a.im, wi)),
            _mm_add_ps(_mm_mul_ps(a.re, wi), _mm_mul_ps(a.im, wr))};
}

// y0 = t0 + t2, y2 = t0 - t2, y1/y3 = (x0 - x2) +- s*i*(x1 - x3), s = -1 forward, +1 inverse.
template <bool Inverse>
inline void butterfly4(lanes& x0, lanes& x1, lanes& x2, lanes& x3) noexcept
{
    const lanes t0 = add(x0, x2);
    const lanes t1 = sub(x0, x2);
    const lanes t2 = add(x1, x3);
    const lanes t3 = sub(x1, x3);
    x0 = add(t0, t2);
    x2 = sub(t0, t2);
    if constexpr (Inverse) {
        x1 = {_mm_sub_ps(t1.re, t3.im), _mm_add_ps(t1.im, t3.re)};
        x3 = {_mm_add_ps(t1.re, t3.im), _mm_sub_ps(t1.im, t3.re)};
    } else {
        x1 = {_mm_add_ps(t1.re, t3.im), _mm_sub_ps(t1.im, t3.re)};
        x3 = {_mm_sub_ps(t1.re, t3.im), _mm_add_ps(t1.im, t3.re)};
    }
}

template <bool Inverse>
void run(const tables& t, const float* in, float* out) noexcept
{
    const std::uint32_t n = t.n;
    const std::uint32_t quarter = n / 4;
    const std::uint16_t* position = t.position;

    // First pass, the deepest radix-4 stage, reading in natural order and writing
    // each butterfly's four results as one group at its stage-order position.
    for (std::uint32_t j = 0; j < quarter; j += 4) {
        lanes x0 = loadInterleaved(in + 2 * j);
        lanes x1 = loadInterleaved(in + 2 * (j + quarter));
        lanes x2 = loadInterleaved(in + 2 * (j + 2 * quarter));
        lanes x3 = loadInterleaved(in + 2 * (j + 3 * quarter));
        butterfly4<Inverse>(x0, x1, x2, x3);
        _MM_TRANSPOSE4_PS(x0.re, x1.re, x2.re, x3.re);
        _MM_TRANSPOSE4_PS(x0.im, x1.im, x2.im, x3.im);
        storeGroup(out + 2 * position[j], x0);
        storeGroup(out + 2 * position[j + 1], x1);
        storeGroup(out + 2 * position[j + 2], x2);
        storeGroup(out + 2 * position[j + 3], x3);
    }

    // Middle passes in place, innermost first (span 4, 16, 64, ...).
    const std::uint32_t g = t.radix2Last ? 2 * n : n;
    for (std::size_t q = t.stageCount - 1; q >= 1; --q) {
        const std::uint32_t a = g >> (2 * (q + 1));
        for (std::uint32_t block = 0; block < n; block += 4 * a) {
            const float* w = t.stage[q];
            for (std::uint32_t j = 0; j < a; j += 4, w += 24) {
                float* p = out + 2 * (block + j);
                lanes x0 = loadGroup(p);
                lanes x1 = mul(loadGroup(p + 2 * a), w);
                lanes x2 = mul(loadGroup(p + 4 * a), w + 8);
                lanes x3 = mul(loadGroup(p + 6 * a), w + 16);
                butterfly4<Inverse>(x0, x1, x2, x3);
                storeGroup(p, x0);
                storeGroup(p + 2 * a, x1);
                storeGroup(p + 4 * a, x2);
                storeGroup(p + 6 * a, x3);
            }
        }
    }

    if (t.radix2Last) {
        // Outermost radix 2: out[k] = x0 + x1*tw[k], out[k + n/2] = x0 - x1*tw[k].
        const float* w = t.grouped;
        for (std::uint32_t k = 0; k < n / 2; k += 4, w += 8) {
            float* p = out + 2 * k;
            const lanes x0 = loadGroup(p);
            const lanes x1 = mul(loadGroup(p + n), w);
            storeInterleaved(p, add(x0, x1));
            storeInterleaved(p + n, sub(x0, x1));
        }
        return;
    }

    // Last radix-4 pass over the whole array, back to interleaved values.
    const float* w = t.stage[0];
    for (std::uint32_t j = 0; j < quarter; j += 4, w += 24) {
        float* p = out + 2 * j;
        lanes x0 = loadGroup(p);
        lanes x1 = mul(loadGroup(p + 2 * quarter), w);
        lanes x2 = mul(loadGroup(p + 4 * quarter), w + 8);
        lanes x3 = mul(loadGroup(p + 6 * quarter), w + 16);
        butterfly4<Inverse>(x0, x1, x2, x3);
        storeInterleaved(p, x0);
        storeInterleaved(p + 2 * quarter, x1);
        storeInterleaved(p + 4 * quarter, x2);
        storeInterleaved(p + 6 * quarter, x3);
    }
}

} // namespace

void passesSse(const tables& t, const float* in, float* out) noexcept
{
    if (t.inverse)
        run<true>(t, in, out);
    else
        run<false>(t, in, out);
}

} // namespace vc::fftpass
