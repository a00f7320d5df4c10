/*
 * Maps a frequency to a band and a gain to front end settings, without state.
 */
#include "radios/airspy/hf_front_end.h"

#include <algorithm>

namespace vc {

std::int32_t hfBand(std::uint32_t hz) noexcept
{
    if (hz > 63000000u) return 2;
    if (hz > 30000000u) return 1;
    return 0;
}

hfGain hfGainFor(std::int32_t rxGain) noexcept
{
    const std::int32_t g = std::clamp(rxGain, minHfGain, maxHfGain);
    // Division truncates toward zero: -5 gives 0 steps, -13 gives 2, and 6 gives -1, which max
    // lifts to 0.
    const std::int32_t steps = std::max(g / -6, 0);
    return {g > 0, static_cast<std::uint8_t>(steps), g};
}

} // namespace vc
