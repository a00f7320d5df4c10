// The PSK core end to end: modulator → real audio at 8000 Hz → detector.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "modes/psk/varicode.h"
#include "modes/keyboard_signal.h"
#include "modes/psk/psk_link.h"

using namespace vc;
using namespace vc::test;

namespace {

// Each test turns text into 8000 Hz audio with the modulator, in most cases adds an offset or
// noise, and feeds it in 512-sample blocks to a detector whose output is compared with what was
// sent. The Varicode tests check the encode and decode tables on their own first, since every link
// test rests on them. The parametrised suites repeat one test body per PSK variant, with a
// signal-to-noise ratio per variant in the noise suite.
const std::string sample = "the quick brown fox jumps over the lazy dog 0123456789 THE QUICK BROWN FOX ";

TEST(Varicode, ExtendedWordsFollowTheRule)
{
    const auto& t = psk::varicodeTable();
    // Words are left-aligned in 16 bits, first bit on air at bit 15: space is the single bit 1, so
    // 0x8000, and 'e' is 11, so 0xC000.
    EXPECT_EQ(t[0], 0xAAC0);
    EXPECT_EQ(t[' '], 0x8000);
    EXPECT_EQ(t['e'], 0xC000);
    // The four words the published table's notes give for the extension.
    EXPECT_EQ(t[128], 0b1110111101u << 6);
    // The shift is 16 minus the word length, so an 11-bit word moves by 5 and the 12-bit ones
    // below by 4.
    EXPECT_EQ(t[143], 0b10101010101u << 5);
    EXPECT_EQ(t[232], 0b101010101011u << 4);
    EXPECT_EQ(t[255], 0b101101011011u << 4);
}

TEST(Varicode, EveryByteHasItsOwnKey)
{
    const auto& words = psk::varicodeTable();
    const auto& keys = psk::varicodeDecodeTable();
    for (int b = 0; b < 256; ++b) {
        std::uint32_t w = words[static_cast<std::size_t>(b)];
        // Must stay an ASSERT: the loop that strips trailing zeros would never end on a zero word.
        ASSERT_NE(w, 0u) << b;
        EXPECT_EQ(w & (w << 1) & 0x10000u, 0u);
        while ((w & 1) == 0) w >>= 1;
        // The key is the word without its final 1, at most 11 bits. 'e' shrinks from 0xC000 to 3
        // and gives key 1; space gives key 0. Two bytes sharing a key would fail here, as an entry
        // holds one value.
        EXPECT_EQ(keys[(w >> 1) & 0x7FF], b) << b;
    }
}

// Every variant, clean: the text and every byte but NUL come through unchanged.
class PskVariant : public testing::TestWithParam<std::int32_t> {};

TEST_P(PskVariant, CleanSignalCarriesEveryByte)
{
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string text = "e " + all + " e";
    auto det = pskDetector(GetParam());
    // The NUL goes on air but is left out of the expected text, so the receiver must print nothing
    // for it. The count-and-character constructor is needed because a "\0" literal would make an
    // empty string.
    const auto x = pskSignal(GetParam(), std::string(1, '\0') + text);
    EXPECT_EQ(pskReceive(det, x), text) << psk::modeName(GetParam());
}

TEST_P(PskVariant, SevenHertzOffIsPulledIn)
{
    auto det = pskDetector(GetParam(), 1500);
    const auto x = pskSignal(GetParam(), sample + sample, 1507.0);
    // Characters may be lost while the AFC pulls in, so one intact copy out of the two sent is
    // enough.
    std::string text = pskReceive(det, x);
    EXPECT_NEAR(det.frequency(), 1507, 1);
    EXPECT_NE(text.find(sample), std::string::npos) << text;
}

// 7 Hz off at 0 dB the AFC holds the carrier within a hertz by the tenth block;
// at -5 dB the text is clean from the sixth word on.
TEST(PskAfc, SevenHertzOffInNoise)
{
    const std::string words = "one two three four five six seven eight nine ten eleven twelve ";
    {
        auto x = pskSignal(psk::psk31, words, 1507.0);
        addNoise(x, 0.0, pskRate, 2500.0, pskRate, 3);
        auto det = pskDetector(psk::psk31, 1500);
        std::int32_t at10 = 0;
        // Blocks count from 0, so 9 is the tenth. It ends at 5120 samples, 0.64 s, inside the one
        // second of idle that pskSignal sends first: the AFC has to lock on idle alone.
        pskReceive(det, x, [&](std::size_t block, const std::string&) {
            if (block == 9) at10 = det.frequency();
        });
        EXPECT_NEAR(at10, 1507, 1);
    }
    auto x = pskSignal(psk::psk31, words + words, 1507.0);
    addNoise(x, -5.0, pskRate, 2500.0, pskRate, 4);
    auto det = pskDetector(psk::psk31, 1500);
    const std::string got = pskReceive(det, x);
    // Drops "one two three four five " from the first pass, so up to 24 characters may be lost
    // while locking; everything after must be exact.
    const std::string fromSixth = words.substr(words.find("six")) + words;
    EXPECT_NE(got.find(fromSixth), std::string::npos) << got;
}

INSTANTIATE_TEST_SUITE_P(Codes, PskVariant,
                         testing::Values(psk::psk31, psk::qpsk31, psk::psk63, psk::qpsk63, psk::psk125, psk::qpsk125),
                         [](const auto& info) { return std::string(psk::modeName(info.param)); });

struct noisyCase {
    std::int32_t code;
    double snrDb;
};

class PskNoise : public testing::TestWithParam<noisyCase> {};

// Character error rate at the weakest signal each variant promises.
TEST_P(PskNoise, CharacterErrorRateAtMostOnePercent)
{
    // The 75-character sample is repeated until the text reaches 600 characters, which is eight
    // copies.
    const auto [code, snr] = GetParam();
    std::string text;
    while (text.size() < 600) text += sample;
    auto x = pskSignal(code, text);
    addNoise(x, snr, pskRate, 2500.0, pskRate, 7);
    auto det = pskDetector(code);
    const std::string got = pskReceive(det, x);
    const double cer = characterErrorRate(text, got);
    RecordProperty("cer", std::to_string(cer));
    EXPECT_LE(cer, 0.01) << psk::modeName(code) << " at " << snr << " dB:\n" << got;
}

// The test name is built from the mode alone, so each code may appear once here; a second ratio
// for the same code would give a duplicate name, which GoogleTest rejects.
INSTANTIATE_TEST_SUITE_P(Thresholds, PskNoise,
                         testing::Values(noisyCase{psk::psk31, -8}, noisyCase{psk::psk63, -5},
                                         noisyCase{psk::psk125, -3}, noisyCase{psk::qpsk31, -5},
                                         noisyCase{psk::qpsk63, 0}, noisyCase{psk::qpsk125, 3}),
                         [](const auto& info) { return std::string(psk::modeName(info.param.code)); });

} // namespace
