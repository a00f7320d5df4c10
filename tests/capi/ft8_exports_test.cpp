// ft8decode as the front end calls it: the type chooses the decoder, records keep
// their last 10 bytes, and what cannot be read or written to gives -1.
#include <cstring>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "capi/c_interface.h"
#include "tests/modes/ft8/jt_peers.h"

namespace {

namespace fs = std::filesystem;
namespace t = vc::ft8::test;

// Runs ft8decode on WAV files written to a scratch directory and checks its return value and the
// bytes it writes. SetUp fills the record array with 0xA5, so any byte that still has that value
// after a call can be taken as not written. One test covers calls that must fail; the other mixes
// encoded messages into noise and decodes them with different type values.
class Ft8Decode : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = t::scratchDir("ft8decode");
        std::memset(records_, 0xA5, sizeof records_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    DecodedMessage records_[50];
};

TEST_F(Ft8Decode, NullArgumentsAndUnreadableFilesGiveMinusOne)
{
    const auto stereo = dir_ / "stereo.wav";
    t::writeWav(stereo, std::vector<float>(1000, 0.0f), 12000, 2);
    const auto eightBit = dir_ / "8bit.wav";
    t::writeWav(eightBit, std::vector<float>(1000, 0.0f), 12000, 1, 8);
    EXPECT_EQ(ft8decode(nullptr, records_, 0, 8), -1);
    EXPECT_EQ(ft8decode(stereo.c_str(), nullptr, 0, 8), -1);
    // The same refusal must come from each type, since the type selects a different decoder.
    for (int type : {8, 9, 10}) {
        EXPECT_EQ(ft8decode(stereo.c_str(), records_, 0, type), -1) << type;
        EXPECT_EQ(ft8decode(eightBit.c_str(), records_, 0, type), -1) << type;
        EXPECT_EQ(ft8decode((dir_ / "none.wav").c_str(), records_, 0, type), -1) << type;
    }
    const auto* raw = reinterpret_cast<const unsigned char*>(records_);
    // Looks at the whole array, not just the first record: a failed call must not write anywhere
    // in it.
    EXPECT_TRUE(std::all_of(raw, raw + sizeof records_, [](unsigned char b) { return b == 0xA5; }));
}

TEST_F(Ft8Decode, TypeChoosesTheModeAndRecordsKeepTheirLastTenBytes)
{
    if (!t::havePeer("ft8code") || !t::havePeer("ft4code")) GTEST_SKIP() << "ft8code/ft4code (package wsjtx) not installed";
    // A fixed seed makes the noise, and so the decoding result, repeatable.
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 200.0f);
    // At 12000 samples a second these are 15 s and 7.5 s, one period of each mode.
    std::vector<float> ft8(180000), ft4(90000);
    for (auto& s : ft8) s = noise(rng);
    for (auto& s : ft4) s = noise(rng);
    const auto code8 = t::ft8code("CQ K1ABC FN42");
    const auto code4 = t::ft4code("CQ W9XYZ EN37");
    // Tone spacing is the sample rate over the symbol length: 12000 / 1920 = 6.25 Hz here, and
    // 12000 / 576, about 20.83 Hz, for FT4 below.
    t::addFsk(ft8, code8.tones, 1200.0, 6.25, 1920, 12000.0, 6000, 1000.0);
    t::addFsk(ft4, code4.tones, 1200.0, 12000.0 / 576, 576, 12000.0, 6576, 1000.0);
    const auto ft8wav = dir_ / "ft8.wav";
    const auto ft4wav = dir_ / "ft4.wav";
    t::writeWav(ft8wav, ft8);
    t::writeWav(ft4wav, ft4);

    ASSERT_EQ(ft8decode(ft8wav.c_str(), records_, 12345, 8), 1);
    const auto bits8 = t::packed(code8.message);
    EXPECT_EQ(std::memcmp(records_[0].bits, bits8.data(), 10), 0);
    // The tolerance is half of the 6.25 Hz tone spacing.
    EXPECT_NEAR(records_[0].frequency, 1200.0f, 3.125f);
    // Bytes 22 to 31 of the record, which must still hold the fill pattern after a successful
    // decode.
    const auto* tail = reinterpret_cast<const unsigned char*>(&records_[0]) + 22;
    EXPECT_TRUE(std::all_of(tail, tail + 10, [](unsigned char b) { return b == 0xA5; }));
    // Zero, not -1: the file was read, but no message was found.
    EXPECT_EQ(ft8decode(ft8wav.c_str(), records_, 0, 10), 0) << "JS8 finds no FT8";

    // Any type but 8 and 10 is FT4; FT4's capacity is half a 15 s period.
    for (int type : {9, 0, -1}) {
        ASSERT_EQ(ft8decode(ft4wav.c_str(), records_, 0, type), 1) << type;
        const auto bits4 = t::packed(code4.message);
        // The first pass starts with the FT8 message still in this record, so a match shows it was
        // overwritten.
        EXPECT_EQ(std::memcmp(records_[0].bits, bits4.data(), 10), 0) << type;
    }
    // The 180000 samples are twice the 90000 that FT4 takes, and the call fails where it might
    // have decoded a shortened signal.
    EXPECT_EQ(ft8decode(ft8wav.c_str(), records_, 0, 9), -1);
}

} // namespace
