#include "radios/sdrplay/iq16_converter.h"

#include <algorithm>

namespace vc {

namespace {

// In 16 bits: -(-32768) wraps to -32768, below every other magnitude.
inline std::int16_t magnitude16(std::int16_t v) noexcept
{
    return static_cast<std::int16_t>(v < 0 ? -v : v);
}

} // namespace

void iq16Converter::operator()(complexf* out, std::int32_t n) noexcept
{
    // Plain arrays and a float pair per sample, so that the loop vectorises:
    // the complex type's own multiply would not.
    float* pairs = reinterpret_cast<float*>(out);
    const std::int16_t* i = i_;
    const std::int16_t* q = q_;
    const float scale = scale_;
    std::int16_t peak = peak_;
    for (std::int32_t k = 0; k < n; ++k) {
        peak = std::max(peak, magnitude16(q[k]));
        pairs[2 * k] = scale * static_cast<float>(i[k]);
        pairs[2 * k + 1] = scale * static_cast<float>(q[k]);
    }
    peak_ = peak;
    i_ += n;
    q_ += n;
}

std::int16_t convertIq16Scalar(const std::int16_t* i, const std::int16_t* q, complexf* out, std::int32_t n,
                               float scale) noexcept
{
    std::int16_t peak = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int16_t m = magnitude16(q[k]);
        if (m > peak) peak = m;
        out[k] = complexf(scale * static_cast<float>(i[k]), scale * static_cast<float>(q[k]));
    }
    return peak;
}

} // namespace vc
