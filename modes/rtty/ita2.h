#pragma once
// The five-unit ITA2 code of RTTY: both cases by code, and for every byte the
// code and case that send it.
#include <array>
#include <cstdint>

namespace vc::rtty {

#include "modes/rtty/ita2_cases.h"

inline constexpr std::uint8_t figuresShiftCode = 27;
inline constexpr std::uint8_t lettersShiftCode = 31;
inline constexpr std::uint8_t spaceCode = 4;
inline constexpr unsigned char figuresShift = 0x0E;
inline constexpr unsigned char lettersShift = 0x0F;

enum shiftClass : std::uint8_t { letters = 0, figures = 1, either = 2 };

// Entry of a byte: its class in bits 0-1, then (code | 0x20) << 3, so that
// entry >> 2 is the 7-bit frame (start 0, the code, stop 1). Bytes ITA2 lacks
// (lower case aside, which maps to upper) send NUL. Read-only once built.
const std::array<std::int32_t, 256>& ita2EncodeTable();

} // namespace vc::rtty
