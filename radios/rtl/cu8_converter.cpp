#include "radios/rtl/cu8_converter.h"

namespace vc {

std::int32_t convertCu8(const unsigned char* in, complexf* out, std::int32_t n, float scale) noexcept
{
    // Written as two plain passes over integers and floats so that the compiler
    // vectorises both.
    std::int32_t peak = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t i = static_cast<std::int32_t>(in[2 * k]) - 128;
        const std::int32_t a = i < 0 ? -i : i;
        peak = a > peak ? a : peak;
    }
    float* o = reinterpret_cast<float*>(out);
    for (std::int32_t k = 0; k < 2 * n; ++k) o[k] = (static_cast<float>(in[k]) - 128.0f) * scale;
    return peak;
}

} // namespace vc
