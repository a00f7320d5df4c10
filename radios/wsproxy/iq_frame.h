#pragma once
// The server's binary IQ frame: 4113 bytes, little-endian; byte 0 the frame type
// (3 = IQ), the centre frequency a double at 5, 512 float pairs (real, imaginary)
// from 17. Whatever a peer sends is checked here before a sample is copied.
#include <cstddef>
#include <cstdint>

#include "dsp/buffer/buff.h"

namespace vc {

struct iqFrame {
    static constexpr std::size_t bytes = 4113;
    static constexpr std::uint8_t iqType = 3;
    static constexpr std::size_t centreOffset = 5;
    static constexpr std::size_t samplesOffset = 17;
    static constexpr std::int32_t samples = 512;

    enum class status {
        ok,
        wrongSize,
        wrongType,
        badCentre, // not finite or outside 0 .. 2^31 - 1 Hz
    };

    // Hz, the frame's centre truncated toward zero.
    std::int32_t centre = 0;
    buff<complexf> iq;
    // Sample parts (real or imaginary) that were NaN or infinite and are delivered as 0.
    std::int32_t nonFinite = 0;
};

// Fills `out` only when the result is ok.
iqFrame::status parseIqFrame(const std::uint8_t* data, std::size_t size, iqFrame& out);

const char* describe(iqFrame::status s) noexcept;

} // namespace vc
