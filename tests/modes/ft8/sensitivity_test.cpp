// How weak a signal the decoder still finds: files of the peer's simulator at
// falling SNRs, and noise alone, which must give nothing.
#include "modes/ft8/period_decoder.h"
#include "tests/modes/ft8/jt_peers.h"

#include <gtest/gtest.h>

#include <random>

namespace vc::ft8 {
namespace {

namespace fs = std::filesystem;

TEST(Ft8Sensitivity, DecodesTheSimulatorsFilesDownToMinus16dB)
{
    if (!test::havePeer("ft8sim") || !test::havePeer("ft8code")) GTEST_SKIP() << "ft8sim (package wsjtx) not installed";
    // This folder lies below the working folder and is not removed at the end of the test, unlike
    // the scratch folders.
    const fs::path cache = fs::current_path() / "ft8sim-files";
    // The script is located through the path of this source file, so the source tree has to be
    // present when the test runs.
    const fs::path script = fs::path(__FILE__).parent_path() / "make_ft8sim_files.sh";
    ASSERT_EQ(std::system(("bash " + test::shellQuoted(script.string()) + " " + test::shellQuoted(cache.string())).c_str()), 0);
    const auto expected = test::packed(test::ft8code("CQ K1ABC FN42").message);
    std::string table;
    for (int snr = -10; snr >= -24; snr -= 2) {
        int decoded = 0;
        for (int file = 1; file <= 10; ++file) {
            char name[32];
            std::snprintf(name, sizeof name, "000000_%06d.wav", file);
            const fs::path wav = cache / ("snr" + std::to_string(snr)) / name;
            decodedRecord records[maxRecords];
            const int n = decodeFt8(wav.c_str(), records);
            ASSERT_GE(n, 0) << wav;
            for (int i = 0; i < n; ++i) {
                const bool same = std::equal(expected.begin(), expected.end(), records[i].bits);
                // Any other payload fails the test at every SNR, including the levels where
                // missing the message is allowed.
                EXPECT_TRUE(same) << "a message never sent in " << wav;
                if (!same) continue;
                // The tolerances are half the 6.25 Hz tone spacing and one symbol of 0.16 s.
                EXPECT_NEAR(records[i].frequency, 1500.0f, 3.125f) << wav;
                EXPECT_NEAR(records[i].time, 0.5f, 0.16f) << wav;
                ++decoded;
            }
        }
        table += " " + std::to_string(snr) + " dB: " + std::to_string(decoded) + "/10;";
        // Only -10, -12, -14 and -16 dB must give ten out of ten; the levels down to -24 dB are
        // just printed.
        if (snr >= -16) {
            EXPECT_EQ(decoded, 10) << "at " << snr << " dB";
        }
    }
    std::cout << "decoded:" << table << "\n";
}

TEST(Ft8Sensitivity, NoiseAloneGivesNoRecord)
{
    const auto dir = test::scratchDir("ft8-noise");
    // The fixed seed gives the same noise in each run with the same standard library.
    std::mt19937 rng(20261226);
    std::normal_distribution<float> noise(0.0f, 1000.0f);
    int records = 0;
    for (int file = 0; file < 50; ++file) {
        // A 15 s period for FT8 and JS8, its first half for FT4.
        std::vector<float> samples(180000);
        for (auto& s : samples) s = noise(rng);
        const auto wav = dir / ("noise" + std::to_string(file) + ".wav");
        test::writeWav(wav, samples);
        // Cut only after the full period has been written, since both files come from the same
        // buffer.
        samples.resize(90000);
        const auto half = dir / ("noise" + std::to_string(file) + "-ft4.wav");
        test::writeWav(half, samples);
        decodedRecord out[maxRecords];
        using decoder = int (*)(const char*, decodedRecord*);
        for (auto [decode, path] : {std::pair<decoder, fs::path>{decodeFt8, wav}, {decodeJs8, wav}, {decodeFt4, half}}) {
            const int n = decode(path.c_str(), out);
            // A negative error code must stop the test here: added to the sum, it could cancel out
            // a false record and let the final check for zero pass.
            ASSERT_GE(n, 0) << path;
            records += n;
        }
    }
    fs::remove_all(dir);
    EXPECT_EQ(records, 0);
}

} // namespace
} // namespace vc::ft8
