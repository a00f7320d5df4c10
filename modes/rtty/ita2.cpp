/*
 * Builds the byte-to-code table from the two case arrays: letters first, then figures, then lower
 * case copied from upper, and last the NUL entry for bytes still unset.
 */
#include "modes/rtty/ita2.h"

#include <cctype>

namespace vc::rtty {
namespace {

std::array<std::int32_t, 256> build()
{
    std::array<std::int32_t, 256> table{};
    std::array<bool, 256> set{};
    // 'E', code 1 in letters, gives 0x21 << 3 = 264; 264 >> 2 = 66 is start 0, data 1 0 0 0 0,
    // stop 1, lowest bit first.
    const auto entry = [](int cls, int code) { return cls | ((code | 0x20) << 3); };
    for (int code = 0; code < 32; ++code) {
        table[ita2Letters[code]] = entry(letters, code);
        set[ita2Letters[code]] = true;
    }
    for (int code = 0; code < 32; ++code) {
        const unsigned char b = ita2Figures[code];
        // A byte at the same code in both cases, such as space at 4, needs no shift.
        const bool same = set[b] && ita2Letters[code] == b;
        table[b] = entry(same ? either : figures, code);
        set[b] = true;
    }
    for (int c = 'A'; c <= 'Z'; ++c) {
        table[static_cast<std::size_t>(std::tolower(c))] = table[static_cast<std::size_t>(c)];
        set[static_cast<std::size_t>(std::tolower(c))] = true;
    }
    for (std::size_t b = 0; b < 256; ++b)
        if (!set[b]) table[b] = table[0];
    return table;
}

} // namespace

const std::array<std::int32_t, 256>& ita2EncodeTable()
{
    static const std::array<std::int32_t, 256> table = build();
    return table;
}

} // namespace vc::rtty
