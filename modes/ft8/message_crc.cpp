/*
 * Both message checks follow one path: pack the information bits into bytes, lift the received CRC
 * out of the tail, clear the tail, and compute the CRC again over what remains. A mismatch gives
 * nullopt, a match the first ten bytes. FT8 and JS8 differ in where the information bits sit and
 * in the CRC used.
 */
#include "modes/ft8/message_crc.h"

#include <boost/crc.hpp>

#include <algorithm>

namespace vc::ft8 {

void packBits(const std::uint8_t* bits, int count, std::uint8_t* bytes)
{
    if (count <= 0) return;
    std::fill_n(bytes, (count + 7) / 8, std::uint8_t{0});
    for (int i = 0; i < count; ++i)
        if (bits[i] != 0) bytes[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
}

std::uint16_t crc14(const std::uint8_t* bytes, int bitCount)
{
    unsigned remainder = 0;
    for (int i = 0; i < bitCount; ++i) {
        // The byte's top bit lands on bit 13, the remainder's top. The whole byte enters at once,
        // so when bitCount ends inside a byte, the bits after it must be 0.
        if (i % 8 == 0) remainder ^= static_cast<unsigned>(bytes[i / 8]) << 6;
        const bool top = (remainder & 0x2000u) != 0;
        remainder <<= 1;
        if (top) remainder ^= 0x2757u;
    }
    return static_cast<std::uint16_t>(remainder & 0x3FFFu);
}

std::uint16_t crc12(const std::uint8_t* bytes, int length)
{
    if (bytes == nullptr || length <= 0) return 0;
    return static_cast<std::uint16_t>(boost::augmented_crc<12, 0xC06>(bytes, static_cast<std::size_t>(length), 0u));
}

std::optional<messageBits> ft8Message(const std::uint8_t* codeword)
{
    std::uint8_t bytes[12];
    packBits(codeword, 91, bytes);
    // Bits 77 to 90 lie across three bytes: the low 3 of byte 9, all 8 of byte 10, the high 3 of
    // byte 11.
    const unsigned received = ((bytes[9] & 0x07u) << 11) | (static_cast<unsigned>(bytes[10]) << 3) | (bytes[11] >> 5);
    bytes[9] &= 0xF8;
    bytes[10] = 0;
    bytes[11] = 0;
    if (crc14(bytes, 82) != received) return std::nullopt;
    messageBits message;
    std::copy_n(bytes, messageBytes, message.begin());
    return message;
}

std::optional<messageBits> js8Message(const std::uint8_t* codeword)
{
    std::uint8_t bytes[12] = {};
    packBits(codeword + 87, 87, bytes);
    const unsigned received = ((bytes[9] & 0x1Fu) << 7) | (bytes[10] >> 1);
    // The 11 bytes checked below are 75 message bits and 13 zeros, which supply the 12 zero bits
    // an augmented CRC needs.
    bytes[9] &= 0xE0;
    bytes[10] = 0;
    bytes[11] = 0;
    if ((crc12(bytes, 11) ^ 42u) != received) return std::nullopt;
    messageBits message;
    std::copy_n(bytes, messageBytes, message.begin());
    return message;
}

} // namespace vc::ft8
