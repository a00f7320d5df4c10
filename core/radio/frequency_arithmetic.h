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

// Nyquist zone of a frequency on an ADC clocked at `clock` Hz: 0 for anything
// below clock/2 (negative frequencies count as 0). A clock below 2 counts as 2,
// so that no zone ever divides by zero. In even zones the HPSDR boards deliver
// I and Q the other way round from odd ones.
constexpr std::int64_t nyquistZone(std::int64_t frequency, std::int32_t clock) noexcept
{
    const std::int64_t h = std::max<std::int32_t>(clock, 2) / 2;
    return std::max<std::int64_t>(frequency, 0) / h;
}

constexpr std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

} // namespace vc
