#include "dsp/kernels/magnitude.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace vc {

namespace {

inline float power(complexf v) { return v.real() * v.real() + v.imag() * v.imag(); }

// Clips and returns the largest power seen.
float clip(const buff<complexf>& in, const buff<complexf>& out)
{
    const std::uint32_t n = std::min(in.size(), out.size());
    float peak = 0.0f;
    for (std::uint32_t i = 0; i < n; ++i) {
        const complexf v = in[i];
        const float p = power(v);
        peak = std::max(peak, p);
        if (p <= 1.0f) {
            out[i] = v;
        } else {
            const auto root = static_cast<float>(std::sqrt(static_cast<double>(p)));
            out[i] = {v.real() / root, v.imag() / root};
        }
    }
    return peak;
}

} // namespace

buff<complexf> clipToUnitCircle(const buff<complexf>& in, const buff<complexf>& out)
{
    clip(in, out);
    return out;
}

float clipToUnitCirclePeak(const buff<complexf>& in, const buff<complexf>& out)
{
    return static_cast<float>(std::sqrt(static_cast<double>(clip(in, out))));
}

float peakPower(const buff<complexf>& in)
{
    const std::uint32_t n = in.size();
    const auto* p = reinterpret_cast<const float*>(in.data());
    __m128 best = _mm_setzero_ps();
    std::uint32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128 v = _mm_loadu_ps(p + 2 * i);
        const __m128 squares = _mm_mul_ps(v, v);
        // re^2 + im^2 of both values in lanes 0 and 2, computed as the scalar form does.
        best = _mm_max_ps(best, _mm_add_ps(squares, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(2, 3, 0, 1))));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, best);
    float peak = std::max(lanes[0], lanes[2]);
    for (; i < n; ++i) peak = std::max(peak, power(in[i]));
    return peak;
}

float peakMagnitude(const buff<complexf>& in)
{
    return static_cast<float>(std::sqrt(static_cast<double>(peakPower(in))));
}

buff<float> powerScaled(const buff<complexf>& in, float c)
{
    buff<float> out(in.size());
    for (std::uint32_t i = 0; i < in.size(); ++i)
        out[i] = static_cast<float>(static_cast<double>(power(in[i]) * c) + 1e-37);
    return out;
}

buff<float> powerLog10(const buff<complexf>& in)
{
    buff<float> out(in.size());
    for (std::uint32_t i = 0; i < in.size(); ++i)
        out[i] = static_cast<float>(std::log10(static_cast<double>(power(in[i]) + 1e-37f)));
    return out;
}

} // namespace vc
