/*
 * Multiplies a frequency by its calibration and clamps the result before the cast, because
 * converting a double outside the target's range to an unsigned integer is undefined.
 */
#include "radios/airspy/device_frequency.h"

#include <cmath>
#include <limits>

namespace vc {

std::uint32_t deviceFrequency(std::int64_t hz, double calibration) noexcept
{
    const double c = std::isfinite(calibration) ? calibration : 1.0;
    const double f = std::round(static_cast<double>(hz) * c);
    constexpr double top = static_cast<double>(std::numeric_limits<std::uint32_t>::max());
    if (!(f > 0.0)) return 0;
    if (f >= top) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(f);
}

} // namespace vc
