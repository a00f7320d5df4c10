/*
 * Encodes by appending a remainder and decodes by looking up the error pattern that belongs to the
 * remainder. Both directions rest on syndrome(), which also indexes the tables while they are
 * built.
 */
#include "modes/chirp/golay.h"

#include <array>
#include <bit>
#include <mutex>

namespace vc::golay {
namespace {

struct tables {
    std::array<std::uint32_t, 2048> pattern{};
    std::array<std::uint8_t, 2048> count{};
};

// Patterns of up to three errors number 1 + 23 + 253 + 1771 = 2048, one for each 11-bit syndrome,
// so no entry stays unfilled.
const tables& built()
{
    static std::once_flag once;
    static tables* t = nullptr;
    std::call_once(once, [] {
        t = new tables();
        for (std::uint32_t a = 0; a < 23; ++a)
            for (std::uint32_t b = a; b < 23; ++b)
                for (std::uint32_t c = b; c < 23; ++c) {
                    // a <= b <= c walks every pattern of weight 1..3 (repeats collapse).
                    const std::uint32_t e = (1u << a) | (1u << b) | (1u << c);
                    t->pattern[syndrome(e)] = e;
                    t->count[syndrome(e)] = static_cast<std::uint8_t>(std::popcount(e));
                }
        t->pattern[0] = 0;
        t->count[0] = 0;
    });
    return *t;
}

} // namespace

std::uint32_t syndrome(std::uint32_t word) noexcept
{
    // Masked first: a bit above 22 would never be cleared by the loop below.
    std::uint32_t w = word & wordMask;
    while (w >= 2048) {
        const int top = std::bit_width(w) - 1;
        // Lines the generator's bit 11 up with the top set bit and clears it, so the loop ends:
        // 0x800 becomes 0x475, and encode(1) is 0xc75.
        w ^= generator << (top - 11);
    }
    return w;
}

std::uint32_t encode(std::uint32_t data) noexcept
{
    const std::uint32_t shifted = (data & 0xfff) << 11;
    return shifted | syndrome(shifted);
}

// More than three bit errors go unnoticed: the result is then a different code word, still with a
// count of 0..3.
std::uint32_t decode(std::uint32_t word, int& errors) noexcept
{
    const tables& t = built();
    const std::uint32_t w = word & wordMask;
    const std::uint32_t s = syndrome(w);
    errors = t.count[s];
    return (w ^ t.pattern[s]) >> 11;
}

} // namespace vc::golay
