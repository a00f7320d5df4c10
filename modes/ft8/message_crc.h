#pragma once
// Bit packing and the message CRCs of FT8, FT4 (CRC-14) and JS8 (CRC-12), and the
// check that turns a decoded codeword into the 10 bytes of its message. Pure
// functions: any thread, no state.
#include <array>
#include <cstdint>
#include <optional>

namespace vc::ft8 {

inline constexpr int messageBytes = 10;
using messageBits = std::array<std::uint8_t, messageBytes>;

// Clears ceil(count / 8) bytes, then sets bit 7 - i % 8 of byte i / 8 for every
// nonzero bits[i] (most significant bit first).
void packBits(const std::uint8_t* bits, int count, std::uint8_t* bytes);

// The CRC-14 of FT8 and FT4 over the first `bitCount` bits of `bytes`, most
// significant bit first. Over 82 bits: the CRC of 77 message bits and 5 zeros.
std::uint16_t crc14(const std::uint8_t* bytes, int bitCount);

// The augmented CRC-12 of JS8 (polynomial 0xC06, initial remainder 0) over
// `length` whole bytes: no zero bits appended, so a message whose last 12 bits
// hold its CRC divides to 0. Length <= 0 gives 0.
std::uint16_t crc12(const std::uint8_t* bytes, int length);

// The message of an FT8 or FT4 codeword (174 bits, 0 or 1 each; bits 0 ... 76
// message, 77 ... 90 CRC-14) when its CRC matches; FT4's bits stay scrambled.
std::optional<messageBits> ft8Message(const std::uint8_t* codeword);

// The message of a JS8 codeword (bits 87 ... 161 message, 162 ... 173 the CRC-12
// XOR 42) when its CRC matches; the last 5 bits of byte 9 are 0.
std::optional<messageBits> js8Message(const std::uint8_t* codeword);

// The FT4 protocol's fixed message scrambling vector, 77 bits MSB first.
extern const messageBits ft4Scrambling;

} // namespace vc::ft8
