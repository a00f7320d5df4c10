#pragma once
// The FreeDV modes the mode offers, in the order the front end lists them, with
// the transmit gain each modem's output needs to reach full scale.
#include <cstdint>
#include <span>

namespace vc::freedv {

struct offeredMode {
    std::int32_t number; // codec2's mode number, as freedv_open takes it
    const char* label;
    // Multiplies I / 34000 on the modem output of a zero-stuffed (D > 1) mode.
    float txGain;
};

std::span<const offeredMode> offeredModes() noexcept;
// The offered entry of `number`, null for a number not offered.
const offeredMode* findOffered(std::int32_t number) noexcept;

inline constexpr std::int32_t mode800XA = 5;
inline constexpr std::int32_t mode700D = 7;

} // namespace vc::freedv
