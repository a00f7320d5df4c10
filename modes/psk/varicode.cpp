/*
 * Builds the encode table from the published words plus generated ones, and the decode table by
 * inverting it. Both are function-local statics, and building the decode table first calls
 * varicodeTable, so callers may ask for either one first.
 */
#include "modes/psk/varicode.h"

#include <bit>
#include <string_view>

namespace vc::psk {
namespace {

constexpr std::string_view publishedWords[128] = {
#include "modes/psk/varicode_words.inc"
};

// "11" with length 2 becomes 3 << 14 = 0xC000.
constexpr std::uint16_t leftJustified(std::uint32_t word, int length)
{
    return static_cast<std::uint16_t>(word << (16 - length));
}

constexpr bool validWord(std::uint32_t word, int length)
{
    const std::uint32_t top = 1u << (length - 1);
    // The last term marks neighbouring zeros: 1001 leaves bit 1 set and is rejected, 101 leaves
    // nothing.
    return (word & top) && (word & 1u) && (~word & (~word >> 1) & (top - 1)) == 0;
}

std::array<std::uint16_t, 256> buildTable()
{
    std::array<std::uint16_t, 256> table{};
    bool used[13][4096] = {};
    for (int b = 0; b < 128; ++b) {
        std::uint32_t word = 0;
        for (const char bit : publishedWords[b]) word = word << 1 | static_cast<std::uint32_t>(bit == '1');
        const int length = static_cast<int>(publishedWords[b].size());
        table[static_cast<std::size_t>(b)] = leftJustified(word, length);
        used[length][word] = true;
    }
    int next = 128;
    // Only 232 valid words have 11 bits or fewer, so 256 bytes need length 12 as well.
    for (int length = 1; length <= 12 && next < 256; ++length) {
        for (std::uint32_t word = 0; word < (1u << length) && next < 256; ++word) {
            if (!validWord(word, length) || used[length][word]) continue;
            table[static_cast<std::size_t>(next++)] = leftJustified(word, length);
        }
    }
    return table;
}

std::array<std::uint8_t, 2048> buildDecodeTable()
{
    std::array<std::uint8_t, 2048> table{};
    const auto& words = varicodeTable();
    for (int b = 0; b < 256; ++b) {
        std::uint32_t word = words[static_cast<std::size_t>(b)];
        // Undoes the left-justification; the word must be nonzero, or the shift would be by 32. A
        // 12-bit word then leaves an 11-bit key.
        word >>= std::countr_zero(word);
        table[(word >> 1) & 0x7FF] = static_cast<std::uint8_t>(b);
    }
    return table;
}

} // namespace

const std::array<std::uint16_t, 256>& varicodeTable()
{
    static const std::array<std::uint16_t, 256> table = buildTable();
    return table;
}

const std::array<std::uint8_t, 2048>& varicodeDecodeTable()
{
    static const std::array<std::uint8_t, 2048> table = buildDecodeTable();
    return table;
}

} // namespace vc::psk
