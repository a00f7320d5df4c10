#include "radios/airspy/float_pair_converter.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vc {

float convertFloatPairs(const float* in, complexf* out, std::int32_t n, float scale) noexcept
{
    if (in == nullptr || out == nullptr || n <= 0) return 0.0f;
    // The peak is kept as the bits of |I|: for values without a sign, the order
    // of the bit patterns is the order of the floats, and an integer maximum
    // lets the compiler keep the loop in vector registers where a float one,
    // bound to NaN rules, would not.
    float* o = reinterpret_cast<float*>(out);
    std::uint32_t peak = 0;
    for (std::int32_t i = 0; i < 2 * n; i += 2) {
        const float a = in[i];
        const float b = in[i + 1];
        o[i] = a * scale;
        o[i + 1] = b * scale;
        peak = std::max(peak, std::bit_cast<std::uint32_t>(a) & 0x7fffffffu);
    }
    return std::bit_cast<float>(peak);
}

} // namespace vc
