#pragma once
// The binary Golay (23,12) code, generator 0xC75 (x^11 + x^10 + x^6 + x^5 + x^4
// + x^2 + 1), systematic: data in bits 22..11, check bits 10..0. The code is
// perfect, so every 23-bit word lies within three bit errors of exactly one code
// word, and decoding is a table lookup by syndrome. The tables are built once per
// process on first use (thread-safe) and never freed. Any thread.
#include <cstdint>

namespace vc::golay {

inline constexpr std::uint32_t wordMask = 0x7fffff;
inline constexpr std::uint32_t generator = 0xc75;

// The 11-bit remainder of `word` (its low 23 bits; higher bits are ignored) by the generator.
std::uint32_t syndrome(std::uint32_t word) noexcept;
// The code word of 12 data bits.
std::uint32_t encode(std::uint32_t data) noexcept;
// The 12 data bits of the nearest code word; `errors` gets the bits corrected (0..3).
std::uint32_t decode(std::uint32_t word, int& errors) noexcept;

} // namespace vc::golay
