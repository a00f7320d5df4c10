#pragma once
// The extended Varicode of the PSK modes: one word for every byte value.
// Words are left-justified in 16 bits, first bit in bit 15, trailing bits zero.
// Bytes 0-127 carry the published PSK31 words; 128-255 the remaining valid words
// (leading and trailing 1, never two 0s in a row) by increasing length and then
// value, so that every byte a front end types can be sent.
#include <array>
#include <cstdint>

namespace vc::psk {

// Built once on first use; read-only afterwards, so any thread may read it.
const std::array<std::uint16_t, 256>& varicodeTable();

// Key of a received word: the word without its trailing zeros and without its
// final 1 bit (space "1" has key 0, "e" = "11" key 1), below 2048 for every word.
// Entry key holds the byte whose word has that key, 0 where none has.
const std::array<std::uint8_t, 2048>& varicodeDecodeTable();

} // namespace vc::psk
