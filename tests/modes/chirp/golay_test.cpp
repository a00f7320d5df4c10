// The Golay (23,12) code: every error of up to three bits corrected and counted,
// four bits landing on another code word, and syndromes of any 32-bit input.
#include "modes/chirp/golay.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace vc {
namespace {

std::vector<std::uint32_t> patternsUpTo3()
{
    std::vector<std::uint32_t> p{0};
    for (int a = 0; a < 23; ++a) {
        p.push_back(1u << a);
        for (int b = a + 1; b < 23; ++b) {
            p.push_back(1u << a | 1u << b);
            for (int c = b + 1; c < 23; ++c) p.push_back(1u << a | 1u << b | 1u << c);
        }
    }
    return p;
}

TEST(Golay, SyndromesOfTheEdgeWords)
{
    EXPECT_EQ(golay::syndrome(0x7ff), 0x7ffu);
    EXPECT_EQ(golay::syndrome(golay::generator << 11), 0u);
    EXPECT_EQ(golay::syndrome(0), 0u);
    // Bits above 22 are not part of a word; unmasked, the division would never end.
    EXPECT_EQ(golay::syndrome(0xff800000u | 0x1234), golay::syndrome(0x1234));
    for (std::uint32_t d = 0; d < 4096; ++d) ASSERT_EQ(golay::syndrome(golay::encode(d)), 0u) << d;
}

TEST(Golay, EveryWordWithUpToThreeErrorsDecodesWithItsCount)
{
    const std::vector<std::uint32_t> patterns = patternsUpTo3();
    ASSERT_EQ(patterns.size(), 2048u); // a perfect code: one pattern per syndrome
    for (std::uint32_t d = 0; d < 4096; ++d) {
        const std::uint32_t word = golay::encode(d);
        for (const std::uint32_t e : patterns) {
            int errors = -1;
            const std::uint32_t got = golay::decode(word ^ e, errors);
            if (got != d || errors != std::popcount(e)) FAIL() << "data " << d << " pattern " << e << " got " << got;
        }
    }
}

TEST(Golay, FourErrorsLandOnAnotherWord)
{
    int checked = 0;
    for (std::uint32_t d = 0; d < 4096; d += 7)
        for (int a = 0; a < 20; ++a) {
            const std::uint32_t e = 0xfu << a;
            int errors = -1;
            const std::uint32_t got = golay::decode(golay::encode(d) ^ e, errors);
            EXPECT_NE(got, d);
            EXPECT_LE(errors, 3);
            EXPECT_EQ(std::popcount((golay::encode(got) ^ golay::encode(d) ^ e) & golay::wordMask), errors);
            ++checked;
        }
    EXPECT_EQ(checked, 586 * 20);
}

} // namespace
} // namespace vc
