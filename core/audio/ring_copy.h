#pragma once
// Reading an audio ring: n floats from `start`, wrapping at the ring's length,
// copied (or added) into `out`. Every slot read is cleared, so a ring that the
// writer stops feeding plays silence rather than its old contents again.
#include <algorithm>
#include <cstddef>
#include <cstring>

namespace vc {

// Returns the index after the last slot read.
inline std::size_t copyFromRing(float* ring, std::size_t length, std::size_t start, std::size_t n, float* out) noexcept
{
    std::size_t at = start % length;
    while (n > 0) {
        const std::size_t run = std::min(n, length - at);
        std::memcpy(out, ring + at, run * sizeof(float));
        std::memset(ring + at, 0, run * sizeof(float));
        out += run;
        n -= run;
        at = (at + run) % length;
    }
    return at;
}

inline std::size_t mixFromRing(float* ring, std::size_t length, std::size_t start, std::size_t n, float* out) noexcept
{
    std::size_t at = start % length;
    while (n > 0) {
        const std::size_t run = std::min(n, length - at);
        const float* from = ring + at;
        for (std::size_t i = 0; i < run; ++i) out[i] += from[i];
        std::memset(ring + at, 0, run * sizeof(float));
        out += run;
        n -= run;
        at = (at + run) % length;
    }
    return at;
}

} // namespace vc
