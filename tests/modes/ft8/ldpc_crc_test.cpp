// LDPC and CRC against the peer's codewords, and the corner cases of the decoder.
#include "modes/ft8/ldpc.h"
#include "modes/ft8/message_crc.h"
#include "tests/modes/ft8/jt_peers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vc::ft8 {
namespace {

using test::havePeer;

// 200 standard messages of calls, grids and reports the peer encodes.
std::vector<std::string> sampleMessages()
{
    const char* calls[] = {"K1ABC", "W9XYZ", "G4ABC", "JA1XYZ", "VK2DEF", "DL1AB", "F5XYZ", "PY2ABC", "ZS6AB", "OH2XX"};
    const char* grids[] = {"FN42", "EN37", "IO91", "PM95", "QF56", "JO31", "JN18", "GG66", "KG33", "KP20"};
    const char* reports[] = {"-05", "+03", "R-12", "RR73", "73", "RRR", "-20", "R+07"};
    std::vector<std::string> out;
    // The loop ends on the number of messages, not of rounds, because a round can add none: for i
    // = 91 both indices are 1, a station would call itself, and the round is dropped. For i = 10
    // the result is "K1ABC G4ABC FN42".
    for (int i = 0; out.size() < 200; ++i) {
        const std::string a = calls[i % 10], b = calls[(i / 10 + i + 1) % 10];
        if (i % 3 == 0)
            out.push_back("CQ " + a + " " + grids[(i / 3) % 10]);
        else if (a != b)
            out.push_back(a + " " + b + " " + (i % 3 == 1 ? grids[i % 10] : reports[i % 8]));
    }
    return out;
}

TEST(Ft8Crc, Crc14OfAStandardMessageMatchesThePublishedValue)
{
    // "CQ K1ABC FN42" as ft8code encodes it; its CRC-14 is 0x0B2E.
    const auto bits = test::bitsOf("00000000000000000000000000100000010011011110111100011010100010100001100110001");
    // The CRC covers 82 bits, the 77 of the message and five zeros. The last two of those lie in
    // the eleventh byte, which packBits does not reach, so the zero initialiser supplies them.
    std::uint8_t bytes[12] = {};
    packBits(bits.data(), 77, bytes);
    EXPECT_EQ(crc14(bytes, 82), 0x0B2E);
    std::uint8_t zeros[12] = {};
    // A CRC that starts from zero and has no final XOR maps all-zero input to 0.
    EXPECT_EQ(crc14(zeros, 82), 0);
}

TEST(Ft8Crc, PackBitsSetsMostSignificantFirstAndClearsOnlyItsBytes)
{
    std::uint8_t ones[91];
    std::fill(std::begin(ones), std::end(ones), 1);
    // 91 bits fill eleven bytes and three bits of the twelfth. The 0x55 pattern shows both
    // effects: the twelfth byte must become 0xE0, its unused low bits cleared, and the thirteenth
    // must keep 0x55.
    std::uint8_t bytes[13];
    std::fill(std::begin(bytes), std::end(bytes), 0x55);
    packBits(ones, 91, bytes);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(bytes[i], 0xFF) << i;
    EXPECT_EQ(bytes[11], 0xE0);
    EXPECT_EQ(bytes[12], 0x55);
}

TEST(Ft8Ldpc, EveryPeerCodewordPassesBothChecksAndDecodesAtOnce)
{
    if (!havePeer("ft8code") || !havePeer("ft4code")) GTEST_SKIP() << "ft8code/ft4code (package wsjtx) not installed";
    int checked = 0;
    for (const auto& text : sampleMessages()) {
        for (bool ft4 : {false, true}) {
            const test::peerCode code = ft4 ? test::ft4code(text) : test::ft8code(text);
            // A peer that fails or prints something else yields empty bit lists. The size checks
            // stop the test before the raw pointers below would read past such a list.
            ASSERT_EQ(code.message.size(), 77u) << text;
            const auto word = code.codeword();
            ASSERT_EQ(word.size(), 174u) << text;
            EXPECT_EQ(ldpcCheck174_91(word.data()), 0) << text;
            std::uint8_t bytes[12] = {};
            packBits(code.sent.data(), 77, bytes);
            unsigned crc = 0;
            // The first printed bit is the most significant: 1, 0, 1 builds up as 1, 2, 5.
            for (auto b : code.crc) crc = crc << 1 | b;
            EXPECT_EQ(crc14(bytes, 82), crc) << text;

            // Soft bits that already form the codeword stop the decoder in its first round.
            float soft[174];
            // A positive soft bit stands for 1, a negative one for 0, and the magnitude is the
            // confidence.
            for (int n = 0; n < 174; ++n) soft[n] = word[n] ? 4.0f : -4.0f;
            std::uint8_t decoded[174];
            ASSERT_EQ(ldpcDecode174_91(soft, 25, decoded), 0) << text;
            EXPECT_TRUE(std::equal(decoded, decoded + 174, word.begin())) << text;
            // The codeword carries the bits as sent, which for FT4 are the scrambled ones. A
            // second XOR with the same sequence undoes the scrambling, so both modes compare
            // against the plain message.
            auto message = ft8Message(decoded);
            ASSERT_TRUE(message) << text;
            if (ft4)
                for (int i = 0; i < messageBytes; ++i) (*message)[i] ^= ft4Scrambling[i];
            EXPECT_EQ(*message, test::packed(code.message)) << text;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 400);
}

TEST(Ft8Ldpc, BeliefPropagationMendsFlippedBits)
{
    if (!havePeer("ft8code")) GTEST_SKIP() << "ft8code (package wsjtx) not installed";
    const auto word = test::ft8code("CQ K1ABC FN42").codeword();
    ASSERT_EQ(word.size(), 174u);
    float soft[174];
    // Right bits get four times the magnitude of the wrong ones set below at 5, 19 and so on up to
    // 173, so the parity checks can outweigh the wrong signs.
    for (int n = 0; n < 174; ++n) soft[n] = word[n] ? 2.0f : -2.0f;
    // Twelve weakly wrong bits spread over the word.
    for (int n = 5; n < 174; n += 14) soft[n] = word[n] ? -0.5f : 0.5f;
    std::uint8_t decoded[174];
    EXPECT_EQ(ldpcDecode174_91(soft, 25, decoded), 0);
    EXPECT_TRUE(std::equal(decoded, decoded + 174, word.begin()));
    EXPECT_TRUE(ft8Message(decoded));
}

TEST(Ft8Ldpc, EdgeCases)
{
    // Both codes are linear, so the all-zero word satisfies every check.
    std::uint8_t zeros[174] = {};
    EXPECT_EQ(ldpcCheck174_91(zeros), 0);
    EXPECT_EQ(ldpcCheck174_87(zeros), 0);

    float soft[174];
    std::fill(std::begin(soft), std::end(soft), 1.0f);
    struct {
        const ldpcCode& code;
        int checks;
    } codes[] = {{ldpc174_91, 83}, {ldpc174_87, 87}};
    for (const auto& c : codes) {
        std::uint8_t decoded[174];
        // 7 is no bit value, so any write by the decoder would show. With zero rounds it has to
        // report all checks as unsatisfied, 83 or 87, and leave the output alone.
        std::fill(std::begin(decoded), std::end(decoded), 7);
        EXPECT_EQ(ldpcDecode(c.code, soft, 0, decoded), c.checks);
        EXPECT_TRUE(std::all_of(std::begin(decoded), std::end(decoded), [](auto b) { return b == 7; }));
    }
    // The tables as published: check 1 and variable 1 of each code.
    EXPECT_EQ(std::vector<int>(ldpc174_91.checkVariables[0], ldpc174_91.checkVariables[0] + 7),
              (std::vector<int>{4, 31, 59, 91, 92, 96, 153}));
    EXPECT_EQ(std::vector<int>(ldpc174_91.variableChecks[0], ldpc174_91.variableChecks[0] + 3),
              (std::vector<int>{16, 45, 73}));
    // Entries count from 1, and the closing 0 only fills the row of a check with six variables.
    // The two tables mirror each other: check 1 lists variable 1, and variable 1 lists check 1
    // below.
    EXPECT_EQ(std::vector<int>(ldpc174_87.checkVariables[0], ldpc174_87.checkVariables[0] + 7),
              (std::vector<int>{1, 30, 60, 89, 118, 147, 0}));
    EXPECT_EQ(std::vector<int>(ldpc174_87.variableChecks[0], ldpc174_87.variableChecks[0] + 3),
              (std::vector<int>{1, 25, 69}));
}

TEST(Ft8Ldpc, RationalTanhAndAtanh)
{
    EXPECT_EQ(fastTanh(5.0f), 1.0f);
    EXPECT_EQ(fastTanh(-5.0f), -1.0f);
    // Just inside the point where the function clamps to 1 or -1. The formula gives about -1.007
    // here, so a result other than -1 shows that the formula answered and not the clamp.
    const float x = -4.97f;
    const float rational = x * (945.0f + 105.0f * x * x + x * x * x * x) / (945.0f + 420.0f * x * x + 15.0f * x * x * x * x);
    EXPECT_FLOAT_EQ(fastTanh(x), rational);
    EXPECT_NE(fastTanh(x), -1.0f);
    for (float v : {-3.0f, -1.0f, -0.2f, 0.0f, 0.5f, 2.0f}) EXPECT_NEAR(fastTanh(v), std::tanh(v), 2e-3f) << v;
    // The inputs stop at 0.9 in magnitude because the true atanh grows without bound towards 1.
    for (float v : {-0.9f, -0.5f, 0.0f, 0.3f, 0.8f}) EXPECT_NEAR(fastAtanh(v), std::atanh(v), 0.05f) << v;
}

} // namespace
} // namespace vc::ft8
