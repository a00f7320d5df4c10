// JS8, which no Debian tool encodes: our own encoder (parity solved from the
// parity-check matrix, CRC-12 XOR 42, identity tone map, JS8's Costas arrays)
// makes files js8call's decoder reads, and decodeJs8 returns the same 75 bits.
#include "modes/ft8/ldpc.h"
#include "modes/ft8/message_crc.h"
#include "modes/ft8/period_decoder.h"
#include "tests/modes/ft8/jt_peers.h"

#include <gtest/gtest.h>

#include <bitset>
#include <random>

namespace vc::ft8 {
namespace {

namespace fs = std::filesystem;

// The 174-bit JS8 codeword of 75 message bits: bits 87 ... 161 the message,
// 162 ... 173 its CRC-12 XOR 42, bits 0 ... 86 the parity, solved from H by
// Gaussian elimination over GF(2).
std::vector<std::uint8_t> js8Codeword(const std::vector<std::uint8_t>& message)
{
    std::vector<std::uint8_t> word(174, 0);
    std::copy(message.begin(), message.end(), word.begin() + 87);
    // Eleven bytes hold 88 bits. The 75 message bits end three bits into the tenth byte, and the
    // CRC runs over the zero padding too, so the array has to start zeroed.
    std::uint8_t bytes[11] = {};
    packBits(message.data(), 75, bytes);
    const unsigned crc = crc12(bytes, 11) ^ 42u;
    // Most significant bit first: bit 11 of the CRC lands at 162 and bit 0 at 173.
    for (int i = 0; i < 12; ++i) word[162 + i] = (crc >> (11 - i)) & 1u;

    // Rows of [A | B m]: A the parity columns of each check, B m its known part.
    const ldpcCode& code = ldpc174_87;
    std::vector<std::bitset<88>> rows(static_cast<std::size_t>(code.checks));
    for (int m = 0; m < code.checks; ++m)
        for (int k = 0; k < code.checkDegrees[m]; ++k) {
            // The table counts variables from 1. Check 1 names 1, 30, 60, 89, 118 and 147: the
            // first three become the unknown columns 0, 29 and 59, while word bits 88, 117 and 146
            // are known and their sum modulo 2 gathers in bit 87 of the row.
            const int n = code.checkVariables[m][k] - 1;
            if (n < 87)
                rows[m].flip(static_cast<std::size_t>(n));
            else if (word[n])
                rows[m].flip(87);
        }
    for (int col = 0, row = 0; col < 87; ++col) {
        int pivot = row;
        while (pivot < code.checks && !rows[pivot][col]) ++pivot;
        // Since a missing pivot throws, no column is passed over and row equals col in every
        // round.
        if (pivot == code.checks) throw std::runtime_error("the parity columns of H are singular");
        std::swap(rows[pivot], rows[row]);
        // Clearing the column above the pivot as well as below it leaves one unknown in each of
        // the first 87 rows, so no back substitution is needed and row n gives parity bit n
        // directly.
        for (int r = 0; r < code.checks; ++r)
            if (r != row && rows[r][col]) rows[r] ^= rows[row];
        ++row;
    }
    for (int n = 0; n < 87; ++n) word[n] = rows[n][87];
    return word;
}

std::vector<int> js8Tones(const std::vector<std::uint8_t>& word)
{
    const int costas[7] = {4, 2, 5, 6, 1, 3, 0};
    std::vector<int> tones;
    auto data = [&](int from) {
        // Three bits make one tone, the first weighing 4, so 1, 0, 1 gives tone 5. Two runs of 29
        // tones use up the 174 bits, and with three Costas arrays the sequence has 79 tones.
        for (int i = from; i < from + 29; ++i) tones.push_back(word[3 * i] * 4 + word[3 * i + 1] * 2 + word[3 * i + 2]);
    };
    tones.insert(tones.end(), costas, costas + 7);
    data(0);
    tones.insert(tones.end(), costas, costas + 7);
    data(29);
    tones.insert(tones.end(), costas, costas + 7);
    return tones;
}

TEST(Js8, OurCodewordsSatisfyTheCodeAndCarryTheirMessage)
{
    std::mt19937 rng(87);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<std::uint8_t> message(75);
        for (auto& b : message) b = static_cast<std::uint8_t>(rng() & 1u);
        const auto word = js8Codeword(message);
        EXPECT_EQ(ldpcCheck174_87(word.data()), 0);
        const auto decoded = js8Message(word.data());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, test::packed(message));
        auto broken = word;
        // Bit 170 lies within the CRC, so the message bits stay intact and only the CRC comparison
        // can reject the word.
        broken[170] ^= 1;
        EXPECT_FALSE(js8Message(broken.data())) << "a wrong CRC bit passes";
    }
}

TEST(Js8, TheJs8CallDecoderAndOursReadTheSameFiles)
{
    if (!test::havePeer("js8")) GTEST_SKIP() << "js8 (package js8call) not installed";
    const auto dir = test::scratchDir("js8");
    std::mt19937 rng(8);
    std::normal_distribution<float> noise(0.0f, 100.0f);
    int peerDecoded = 0;
    const int files = 5;
    for (int file = 0; file < files; ++file) {
        std::vector<std::uint8_t> message(75);
        for (auto& b : message) b = static_cast<std::uint8_t>(rng() & 1u);
        std::vector<float> samples(180000);
        for (auto& s : samples) s = noise(rng);
        const double f0 = 800.0 + 250.0 * file;
        // The 79 tones of 1920 samples start at 0.5 s and end at sample 157680, inside the 15 s
        // period of 180000 samples.
        test::addFsk(samples, js8Tones(js8Codeword(message)), f0, 6.25, 1920, 12000.0, 6000, 800.0);
        const fs::path wav = dir / ("js8-" + std::to_string(file) + ".wav");
        test::writeWav(wav, samples);

        decodedRecord out[maxRecords];
        // Fatal on failure, because out[0] is read next and only a count of 1 says that it was
        // filled.
        ASSERT_EQ(decodeJs8(wav.c_str(), out), 1) << wav;
        const auto sent = test::packed(message);
        EXPECT_TRUE(std::equal(sent.begin(), sent.end(), out[0].bits)) << wav;
        EXPECT_NEAR(out[0].frequency, f0, 3.125);
        EXPECT_EQ(decodeFt8(wav.c_str(), out), 0) << "JS8's Costas arrays are not FT8's";

        // js8 runs inside the scratch folder, so whatever it leaves in its working folder is
        // removed with that folder at the end.
        const std::string printed =
            test::runCommand("cd " + test::shellQuoted(dir.string()) + " && js8 -8 " + test::shellQuoted(wav.string()) + " 2>&1");
        // A decode line states the frequency; at most a few Hz from ours.
        bool found = false;
        std::istringstream in(printed);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string tag;
            double snr, dt, freq;
            // A line whose second to fourth words are not numbers fails the extraction and is
            // passed over.
            if (words >> tag >> snr >> dt >> freq && std::abs(freq - f0) < 10.0) found = true;
        }
        peerDecoded += found ? 1 : 0;
        if (!found) ADD_FAILURE() << "js8 -8 printed for " << wav << ":\n" << printed;
    }
    fs::remove_all(dir);
    std::cout << "js8 -8 decoded " << peerDecoded << " of " << files << " files\n";
    EXPECT_EQ(peerDecoded, files);
}

} // namespace
} // namespace vc::ft8
