#pragma once
// What the simulated boards put into their receivers: tones at absolute
// frequencies, written as the boards' 24-bit big-endian sample words.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vc {

struct simTone {
    double frequency = 0.0; // Hz, absolute
    double amplitude = 0.0; // of full scale
};

// `v` of full scale (clamped to +-1) as a 24-bit big-endian word at `p`.
inline void putSample24(std::uint8_t* p, double v)
{
    const auto x = static_cast<std::int32_t>(std::lround(std::clamp(v, -1.0, 1.0) * 8388607.0));
    p[0] = static_cast<std::uint8_t>(x >> 16);
    p[1] = static_cast<std::uint8_t>(x >> 8);
    p[2] = static_cast<std::uint8_t>(x);
}

} // namespace vc
