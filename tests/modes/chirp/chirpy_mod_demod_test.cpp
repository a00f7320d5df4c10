// The chirp experiment: its transmit pattern, the loop-back correlation dump
// (only where VC_CHIRP_DUMP names a file) and the blocks it refuses.
#include "modes/chirp/chirpy_mod_demod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/radio/radio_harness.h"
#include "support/log_capture.h"

namespace vc {
namespace {

namespace fs = std::filesystem;

// The variable belongs to the whole process, so each test holds one of these for as long as the
// mode lives. A null path means no setting. The destructor clears the variable and does not bring
// back an earlier value. Declared before the mode, it is destroyed after it.
struct dumpSetting {
    explicit dumpSetting(const fs::path* path)
    {
        if (path != nullptr)
            setenv("VC_CHIRP_DUMP", path->c_str(), 1);
        else
            unsetenv("VC_CHIRP_DUMP");
    }
    ~dumpSetting() { unsetenv("VC_CHIRP_DUMP"); }
};

// The process id keeps test runs in parallel apart. A leftover file is removed, so a file found
// later was written by this run.
fs::path scratch(const char* name)
{
    const fs::path p = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()) + ".csv");
    fs::remove(p);
    return p;
}

TEST(ChirpyTransmit, StartsWithTheSecondChirpAndCarriesOnAcrossBlocks)
{
    test::ParkedEngine engine;
    chirpyModDemod m(engine.global);
    buff<complexf> mic(512), out(512);
    m.modulate(mic, out);
    EXPECT_EQ(out[0], m.chirpA()[1500]);
    EXPECT_NEAR(std::abs(out[0]), 0.97f, 1e-6f);
    m.modulate(mic, out);
    // The first call used 512 samples, so the second block must open at index 512: the position is
    // kept between calls.
    EXPECT_EQ(out[0], m.chirpB()[512]);
    for (std::uint32_t i = 0; i < 3000; ++i) ASSERT_NEAR(std::abs(m.chirpA()[i]), 0.97f, 1e-6f);
}

// Loop-back: each transmitted block is received again. The dump starts
// 160 x 256 x 16 = 655360 samples after the first transmit block.
void loopBack(chirpyModDemod& m, std::uint64_t samples, bool transmit)
{
    // The buffer starts as zeros, so without transmit the receiver hears only silence.
    buff<complexf> mic(512), out(512, complexf(0.0f, 0.0f));
    // Rounds up to whole blocks: 800000 samples become 1563 blocks, 800256 samples.
    for (std::uint64_t n = 0; n < samples; n += 512) {
        if (transmit) m.modulate(mic, out);
        m.demodulate(out);
    }
}

TEST(ChirpyDump, LoopBackWritesTheCorrelationsOnceWhereTheSettingSays)
{
    const fs::path path = scratch("chirp-dump");
    dumpSetting setting(&path);
    test::ParkedEngine engine;
    chirpyModDemod m(engine.global);
    // 1279 blocks, one short of the 1280 that make 655360 samples.
    loopBack(m, 655360 - 512, true);
    EXPECT_FALSE(fs::exists(path)) << "not before 655360 samples";
    // Brings the total to 1310720 samples, twice the starting point, so the run goes on well after
    // the dump is due.
    loopBack(m, 655360 + 512, true);
    EXPECT_EQ(m.dumpLinesWritten(), chirpyModDemod::dumpLines);
    std::ifstream f(path);
    std::string line;
    int lines = 0;
    double peak = 0.0;
    while (std::getline(f, line)) {
        double a = 0, b = 0, d = 0;
        char c1 = 0, c2 = 0;
        std::istringstream in(line);
        ASSERT_TRUE(in >> a >> c1 >> b >> c2 >> d) << line;
        // The third column is the first minus the second. The tolerance grows with the value,
        // about 2.8 at the peak, but never falls below 0.001.
        EXPECT_NEAR(d, a - b, 1e-3 * std::max(1.0, std::abs(a))) << line;
        peak = std::max(peak, a);
        ++lines;
    }
    EXPECT_EQ(lines, 7680);
    std::printf("chirp loop-back dump: %d lines, peak a %.2f\n", lines, peak);
    EXPECT_NEAR(peak, 3000 * 0.97 * 0.97, 2822.7 * 0.002); // the matched filter's full correlation
    fs::remove(path);
}

TEST(ChirpyDump, NoFileWithoutTheSettingOrWithoutTransmitting)
{
    const fs::path path = scratch("chirp-none");
    {
        // The inner scope destroys the mode before the file is looked for, so a write on
        // destruction would be seen too.
        dumpSetting setting(&path);
        test::ParkedEngine engine;
        chirpyModDemod m(engine.global);
        loopBack(m, 800000, false);
        EXPECT_EQ(m.dumpLinesWritten(), 0);
    }
    EXPECT_FALSE(fs::exists(path));
    // Backslashes are ordinary characters in a POSIX file name, so this whole string would be a
    // single file in the working directory.
    const fs::path cwd = fs::current_path() / "c:\\scratch\\chirpud3_9.csv";
    {
        dumpSetting setting(nullptr);
        test::ParkedEngine engine;
        chirpyModDemod m(engine.global);
        loopBack(m, 800000, true);
        EXPECT_EQ(m.dumpLinesWritten(), 0);
    }
    EXPECT_FALSE(fs::exists(cwd));
}

TEST(ChirpyReceive, ABlockOverFiveHundredTwelveIsRefused)
{
    test::LogCapture log;
    test::ParkedEngine engine;
    chirpyModDemod m(engine.global);
    const buff<float> audio = m.demodulate(buff<complexf>(513, complexf(0.5f, 0.5f)));
    ASSERT_EQ(audio.size(), 513u);
    for (float a : audio) ASSERT_EQ(a, 0.0f);
    EXPECT_EQ(log.count("chirpyModDemod receive block of 513 samples refused (at most 512)"), 1);
}

} // namespace
} // namespace vc
