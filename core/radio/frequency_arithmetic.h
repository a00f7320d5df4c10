#pragma once
// Frequencies and offsets reach the engine from the front end unchecked, as any
// 64-bit value. Sums of them must stay defined however absurd the values: they
// saturate at the ends of the range, and the receiver allocation first bounds
// every frequency it takes to a range far beyond any radio, so that its sums of
// a few frequencies and filter edges cannot overflow.
#include <algorithm>
#include <cstdint>
#include <limits>

namespace vc {

inline constexpr std::int64_t frequencyLimit = std::int64_t{1} << 60; // about 1.15e18 Hz

constexpr std::int64_t boundedFrequency(std::int64_t f) noexcept
{
    return std::clamp(f, -frequencyLimit, frequencyLimit);
}

constexpr std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

} // namespace vc
