/*
 * Turns a device's rate ranges into a list of rates to offer, and tests single rates for use. Both
 * first cut the library's doubles to whole numbers from 0 to the 32-bit maximum.
 */
#include "radios/soapy/soapy_rates.h"

#include <cmath>
#include <limits>

#include "dsp/resample/split_rate_ratio.h"

namespace vc {

namespace {

std::int64_t truncated(double v)
{
    if (!std::isfinite(v)) return v > 0 ? std::numeric_limits<std::int32_t>::max() : 0;
    const double t = std::trunc(v);
    if (t > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (t < 0) return 0;
    return static_cast<std::int64_t>(t);
}

} // namespace

std::vector<std::int32_t> ratesFromRanges(const std::vector<std::pair<double, double>>& ranges)
{
    std::vector<std::int32_t> rates;
    for (const auto& [low, high] : ranges) {
        const std::int64_t minimum = std::max<std::int64_t>(truncated(low), 48000);
        const std::int64_t maximum = truncated(high);
        std::int64_t r = 48000;
        for (; r <= maximum; r *= 2)
            if (r >= minimum) rates.push_back(static_cast<std::int32_t>(r));
        // For 250000 to 3200000 the loop gives 384000, 768000, 1536000 and 3072000, and 3200000 is
        // added here; a maximum of exactly 3072000 is not repeated.
        if (maximum > r / 2) rates.push_back(static_cast<std::int32_t>(maximum));
    }
    return rates;
}

bool discreteRateUsable(double rate)
{
    const std::int64_t r = truncated(rate);
    if (r < 48000) return false;
    std::int32_t L = 0;
    std::int32_t M = 0;
    splitRateRatio(static_cast<std::int32_t>(r), 384000, L, M);
    // Allows M up to 31250; the product needs 64 bits.
    return static_cast<std::int64_t>(M) * 384000 <= 12'000'000'000LL;
}

} // namespace vc
