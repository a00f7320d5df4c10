/*
 * Halves the input rate until it reaches or passes the output rate, then reduces what remains to a
 * fraction.
 */
#include "dsp/resample/split_rate_ratio.h"

#include <numeric>

namespace vc {

std::int32_t splitRateRatio(std::int32_t inRate, std::int32_t outRate, std::int32_t& L, std::int32_t& M)
{
    L = 1;
    M = 1;
    if (inRate <= 0 || outRate <= 0 || outRate > inRate) return 0;
    if (outRate == inRate) return 1;
    std::int32_t x = inRate;
    std::int32_t d = 1;
    while (x >= outRate) {
        x /= 2;
        d *= 2;
        if (x == outRate) return d;
    }
    // Undoes the halving that went too far: 250000 to 48000 ends at 8, so d = 4, r = 62500 and L/M
    // = 96/125.
    d /= 2;
    const std::int32_t r = inRate / d;
    const std::int32_t g = std::gcd(r, outRate);
    L = outRate / g;
    M = r / g;
    return d;
}

} // namespace vc
