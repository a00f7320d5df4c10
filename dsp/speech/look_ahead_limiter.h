#pragma once
// Peak limiter of the voice modes' transmit chains. It looks three samples ahead:
// each output sample is the input three samples back, scaled by the output factor
// and, when the largest magnitude p of a six-sample window around it exceeds 1,
// divided by 2p - 1, so a lone peak leaves at p / (2p - 1) x factor (at most the
// factor itself). The delay is three samples; the window's history crosses blocks.
//
// Blocks are exactly blockSize samples. Move-only: a copy would share the line.
#include "dsp/buffer/buff.h"

#include <cstdint>

namespace vc {

class lookAheadLimiter {
public:
    static constexpr std::uint32_t blockSize = 512;
    static constexpr std::uint32_t window = 6;
    static constexpr std::uint32_t centre = window / 2;

    // `factor` is the output level of an unlimited sample (0.94 for SSB, 0.97 for AM and FM).
    explicit lookAheadLimiter(float factor);
    lookAheadLimiter(const lookAheadLimiter&) = delete;
    lookAheadLimiter& operator=(const lookAheadLimiter&) = delete;
    lookAheadLimiter(lookAheadLimiter&&) noexcept = default;
    lookAheadLimiter& operator=(lookAheadLimiter&&) noexcept = default;

    // blockSize samples of `in` to blockSize samples of `out` (which may be `in`).
    // Returns false and writes nothing when either holds fewer.
    bool process(const buff<complexf>& in, const buff<complexf>& out);
    // Silent history.
    void reset();

private:
    float factor_;
    // window samples of history, then the current block.
    buff<complexf> line_;
    buff<float> magnitude_;
};

} // namespace vc
