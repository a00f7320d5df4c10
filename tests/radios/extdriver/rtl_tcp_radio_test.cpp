/*
 * Runs the radio against the fake driver as a real child process and judges it from outside, by
 * its log, the driver's journal, the names in /dev/shm and the radio's own counters. The settings
 * string does double duty: the radio passes it on piece by piece, and the pieces choose how the
 * fake behaves. Most tests configure, start, wait with eventually for a trace of the behaviour,
 * and stop before the final checks. They cover what may be launched, the commands exchanged,
 * levels and rates, and drivers that misbehave.
 */
#include "radios/extdriver/rtl_tcp_radio.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/radio/proxy_mod_demod.h"
#include "core/radio/vtrx.h"
#include "dsp/resample/split_rate_ratio.h"
#include "ext_driver_fixture.h"
#include "platform/child_process.h"

namespace vc::test {
namespace {

using strings = std::vector<std::string>;

// The peak callback is a plain function without a place for state, so its values collect here,
// under a lock because the test reads them while the radio runs.
std::mutex peaksLock;
std::vector<double> peaks;
void onPeak(double value)
{
    std::lock_guard guard(peaksLock);
    peaks.push_back(value);
}
std::vector<double> peaksSeen()
{
    std::lock_guard guard(peaksLock);
    return peaks;
}

using ExtDriverSafety = ExtDriverFixture;

TEST_F(ExtDriverSafety, TheDriverGetsExactlyItsPathRunAndTheKey)
{
    configure("");
    startStreaming();
    // The first journal line is the argument list, joined with bars, so an argument split or added
    // on the way would show.
    EXPECT_EQ(journal().front(), std::string("argv 3 ") + VC_FAKE_DRIVER + "|Run|" + key);
    EXPECT_EQ(log.count(std::string("extio running ") + VC_FAKE_DRIVER + " Run " + key), 1);
    stop();
    EXPECT_EQ(log.count("extio stopped"), 1);
}

struct refusal {
    std::string exe;
    std::string key;
};

TEST_F(ExtDriverSafety, UnsafeKeysAndProgramsMakeNothing)
{
    const std::string plain = ::testing::TempDir() + "/vc_not_executable";
    std::ofstream(plain) << "#!/bin/sh\n";
    ::chmod(plain.c_str(), 0644);
    const std::string fake = VC_FAKE_DRIVER;
    // Each case has one bad half, either the key or the program, so a refusal can be put down to
    // that half.
    for (const refusal& r :
         {refusal{fake, "a;touch x"}, refusal{fake, "a b"}, refusal{fake, "../k"}, refusal{fake, ""},
          refusal{fake, std::string(65, 'k')}, refusal{"fake_driver", key}, refusal{"/nonexistent/fake_driver", key},
          refusal{plain, key}, refusal{"/tmp", key}}) {
        log.clear();
        // The start runs in the same strand call as the settings, so the refusal can be checked
        // without waiting.
        onStrand([&] {
            radio->DriverExe.requestSet(r.exe);
            radio->DriverKey.requestSet(r.key);
            radio->start();
        });
        EXPECT_FALSE(radio->commsRunning()) << r.exe << " " << r.key;
        EXPECT_EQ(log.count("extio comms thread started"), 0) << r.exe << " " << r.key;
        int refusals = 0;
        for (const std::string& l : log.lines()) refusals += l.rfind("extio driver ", 0) == 0 ? 1 : 0;
        EXPECT_EQ(refusals, 1) << r.exe << " " << r.key;
        // An empty key would give the path /dev/shm/ itself, which exists.
        if (!r.key.empty()) {
            for (const std::string& name : shmNames(r.key)) EXPECT_FALSE(exists(name)) << name;
        }
        stop();
    }
    EXPECT_TRUE(journal().empty());
    // A shell given the key "a;touch x" would have made this file.
    EXPECT_FALSE(exists("x"));
    std::remove(plain.c_str());
}

TEST_F(ExtDriverSafety, TheLongestKeyIsTaken)
{
    // Replaced before configure, since configure and journalPath both read the key when called.
    key = std::string(64, 'K');
    configure("");
    startStreaming();
    stop();
    EXPECT_EQ(log.count("extio radio finished"), 1);
}

using ExtDriverProtocol = ExtDriverFixture;

TEST_F(ExtDriverProtocol, HeaderNamesAndSettingsAroundARun)
{
    // A factor of 1.000001 moves 50 MHz by about 50 Hz, enough to show in whole hertz whether the
    // correction was applied.
    onStrand([&] { radio->frequencyCalibration.requestSet(1.000001); });
    configure("reply=x,reply=y");
    startStreaming();
    EXPECT_TRUE(journalHas("semaphores 1 10 0"));
    // This is the header as found at launch, with 50000000 in it; the corrected centre is read
    // later, after the start command.
    EXPECT_TRUE(journalHas("header 1 3 50000000 1"));
    // The transceiver the start added sits at 51 MHz; its receiver may be centred off it.
    const std::int64_t centre = radio->receivers[0].frequency.load();
    // Repeats the calculation in double and cuts the fraction off, so that the two texts agree to
    // the last digit.
    EXPECT_EQ(journalWith("lo ").front(),
              "lo " + std::to_string(static_cast<std::uint64_t>(static_cast<double>(centre) * 1.000001)));
    EXPECT_EQ(journalWith("setting"), (strings{"setting 0 reply=x", "setting 1 reply=y"}));
    for (const std::string& name : shmNames(key)) {
        struct stat s {};
        ASSERT_EQ(::stat(name.c_str(), &s), 0) << name;
        EXPECT_EQ(s.st_mode & 0777, 0600u) << name;
    }
    stop();
    // The driver's replies at stop, x and y, replace the settings it was given and are joined by a
    // comma.
    EXPECT_EQ(radio->DeviceSettings.get(), "x,y");
    EXPECT_EQ(log.count("extio radio finished"), 1);
    EXPECT_EQ(log.count("extio exit driver thread"), 1);
    // "active 0" is eight characters long. It shows that the radio had cleared the byte by the
    // time the driver acted on the stop.
    EXPECT_EQ(journalWith("stop at").back().substr(journalWith("stop at").back().size() - 8), "active 0");
    for (const std::string& name : shmNames(key)) EXPECT_FALSE(exists(name)) << name;
}

struct piecesCase {
    std::string settings;
    strings sent;
    int refused;
};

TEST_F(ExtDriverProtocol, SettingPiecesGoWholeOrNotAtAll)
{
    // 127 characters are the longest piece sent. One of 128 is dropped rather than cut, and the
    // next piece keeps its own index, so c arrives as setting 1.
    const std::string longest(127, 'p');
    const std::string tooLong(128, 'q');
    for (const piecesCase& c : {piecesCase{"a,b", {"setting 0 a", "setting 1 b"}, 0}, piecesCase{"", {}, 0},
                                piecesCase{longest, {"setting 0 " + longest}, 0},
                                piecesCase{tooLong + ",c", {"setting 1 c"}, 1}}) {
        // Removing the journal keeps the settings of the previous round out of the comparison.
        std::remove(journalPath().c_str());
        log.clear();
        configure(c.settings);
        startStreaming();
        EXPECT_EQ(journalWith("setting"), c.sent) << c.settings;
        EXPECT_EQ(log.count("extio setting 0 of 128 bytes refused: at most 127"), c.refused);
        stop();
    }
}

TEST_F(ExtDriverProtocol, PauseAndShowGuiBecomeCommands)
{
    configure("");
    startStreaming();
    onStrand([&] { radio->Pause.requestSet(true); });
    EXPECT_TRUE(eventually([&] { return journalHas("command 11"); }));
    onStrand([&] { radio->Pause.requestSet(false); });
    // The prefix "command 1" also counts 10 and 11, so those are added to the two wanted, the
    // start and the resume. After 1, 11, 1 the count is 3, against 2 + 0 + 1.
    EXPECT_TRUE(eventually([&] { return journalWith("command 1").size() >= 2 + journalWith("command 10").size() + journalWith("command 11").size(); }));
    // Hiding and showing send the same command 10, so the count rises by one at each change.
    onStrand([&] { radio->ShowGui.requestSet(false); });
    EXPECT_TRUE(eventually([&] { return journalWith("command 10").size() == 1; }));
    onStrand([&] { radio->ShowGui.requestSet(true); });
    EXPECT_TRUE(eventually([&] { return journalWith("command 10").size() == 2; }));
    stop();
    EXPECT_EQ(journalWith("command 11").size(), 1u);
    EXPECT_TRUE(journalHas("command 4"));
}

TEST_F(ExtDriverProtocol, ASilentDriverIsAskedToRefresh)
{
    configure("silence");
    startStreaming();
    // With no blocks arriving, the radio must go on sending command 2 by itself.
    EXPECT_TRUE(eventually([&] { return journalWith("command 2").size() >= 3; }));
    stop();
    EXPECT_EQ(radio->receivers[0].blocksCompleted.load(), 0u);
}

using ExtDriverLevels = ExtDriverFixture;

TEST_F(ExtDriverLevels, SixteenBitPeaksAbove128SwitchTheDivisor)
{
    {
        std::lock_guard guard(peaksLock);
        peaks.clear();
    }
    // Bound before the start, so the first window's peak is not missed.
    radio->adcPeak.bind(&onPeak, radio.get());
    configure("peaks=100/200");
    startStreaming();
    EXPECT_TRUE(eventually([&] { return peaksSeen().size() >= 2; }));
    stop();
    const std::vector<double> seen = peaksSeen();
    // The first window holds the block at 100 of 128; from the block at 200 on, of 32768.
    EXPECT_EQ(seen[0], 100.0 / 128.0);
    // Against 128 the value 200 would read 1.5625, beyond full scale.
    EXPECT_EQ(seen[1], 200.0 / 32768.0);
}

TEST_F(ExtDriverLevels, AFloatToneOfFiveReadsItsLevel)
{
    auto v = onStrand([&] {
        radio->addVtrx(RTLTCPRadio::firstReceiverFrequency, 0, 0);
        return radio->vtrxs().back();
    });
    // The transceiver has a strand of its own, so its calls go there and not through the radio's.
    onStrandOf(*v, [&] {
        v->setModulation(std::make_shared<proxyModDemod>(std::make_shared<syncTask>(&pool)));
        v->start();
    });
    // 1 kHz above the transceiver.
    const double d = static_cast<double>(RTLTCPRadio::firstReceiverFrequency + 1000 - radio->receivers[0].frequency.load());
    // The tone is set in cycles per sample, its offset from the receiver's centre divided by the
    // rate. std::to_string would keep six decimals, an error of up to 1.2 Hz at 2.4 MHz.
    char cycles[64];
    std::snprintf(cycles, sizeof cycles, "%.12f", d / RTLTCPRadio::firstReceiverRate);
    configure(std::string("format=7,tone=5.0,cycles=") + cycles);
    startStreaming();
    // Counts 300 chunks from here, so the level is read well after the driver has written its
    // format.
    const std::uint64_t until = v->rxChunks() + 300;
    ASSERT_TRUE(eventually([&] { return v->rxChunks() >= until; }));
    const double strength = v->signalStrength.get();
    stop();
    // 5.0 times (1 / 1) / 50: 0.1, which the meter reads as -10 dB. The fake
    // writes its format only after the start command, as it learns it from its
    // settings: divided as 16-bit samples, the tone read -52.14 dB.
    std::printf("signalStrength %.3f dB\n", strength);
    EXPECT_NEAR(strength, -10.00, 0.05);
}

TEST_F(ExtDriverLevels, TheDriversRateIsFollowedWhenTheResamplerTakesIt)
{
    configure("rate=2048000");
    startStreaming();
    std::int32_t L = 0;
    std::int32_t M = 0;
    // 2048000 to 384000 reduces to 16 to 3. The test asks the same function for the pair, so the
    // expected log line follows its order.
    splitRateRatio(2048000, 384000, L, M);
    EXPECT_TRUE(eventually([&] { return radio->receivers[0].sampleRate.load() == 2048000; }));
    EXPECT_EQ(log.count("extio samplerate " + std::to_string(L) + " " + std::to_string(M) + " 2048000"), 1);
    EXPECT_TRUE(eventually([&] { return radio->receivers[0].blocksCompleted.load() > 0; }));
    stop();
}

TEST_F(ExtDriverLevels, ARateTheResamplerCannotTakeDeliversNothing)
{
    configure("rate=1000003");
    startStreaming();
    std::int32_t L = 0;
    std::int32_t M = 0;
    // 1000003 has no factor in common with 384000, so the ratio cannot be reduced and M stays
    // large.
    splitRateRatio(1000003, 384000, L, M);
    ASSERT_GT(M, 31250);
    const std::string line =
        "extio samplerate not supported " + std::to_string(L) + " " + std::to_string(M) + " 1000003";
    EXPECT_TRUE(eventually([&] { return log.count(line) >= 3; }));
    stop();
    // A refused rate leaves the receiver at the rate it began with.
    EXPECT_EQ(radio->receivers[0].sampleRate.load(), RTLTCPRadio::firstReceiverRate);
    EXPECT_EQ(radio->receivers[0].blocksCompleted.load(), 0u);
}

TEST_F(ExtDriverLevels, AnUnknownFormatDeliversNothing)
{
    configure("format=5,fast");
    startStreaming();
    // Refreshes follow every 200 ms of blocks consumed: three of them, so blocks went by.
    EXPECT_TRUE(eventually([&] { return journalWith("command 2").size() >= 3; }));
    stop();
    EXPECT_EQ(radio->receivers[0].blocksCompleted.load(), 0u);
}

using ExtDriverFaults = ExtDriverFixture;

TEST_F(ExtDriverFaults, MalformedMessagesAreReadWithinWhatArrived)
{
    ::setenv("FAKE_DRIVER_ODD_BEFORE_READY", "1", 1);
    // The malformed batch goes out twice, before ready because of the environment variable and at
    // stop because of odd.
    configure("odd,reply=x");
    startStreaming();
    ::unsetenv("FAKE_DRIVER_ODD_BEFORE_READY");
    stop();
    // One 3-byte message per batch makes two. The settings checked below hold a single run of u,
    // so the batch before ready leaves nothing in them.
    EXPECT_EQ(log.count("extio driver message of 3 bytes ignored"), 2);
    // The unterminated text ends where the message ends; the empty reply adds nothing.
    EXPECT_EQ(radio->DeviceSettings.get(), std::string(132, 'u') + ",x");
}

TEST_F(ExtDriverFaults, ADriverThatDiesMidStreamEndsTheThreadAndItsNames)
{
    configure("exit=20");
    // Uses plain start because this run ends by itself: 20 blocks of about 6.8 ms take some 0.14
    // s.
    start();
    EXPECT_TRUE(eventually([&] { return log.count("extio exit driver thread") == 1; }));
    EXPECT_EQ(log.count("extio driver exited exit 3"), 1);
    for (const std::string& name : shmNames(key)) EXPECT_FALSE(exists(name)) << name;
    stop();
    // The same radio starts again under the same key, which requires the first run to have left
    // none of its names or state in the way.
    configure("");
    log.clear();
    startStreaming();
    EXPECT_TRUE(eventually([&] { return radio->receivers[0].blocksCompleted.load() > 0; }));
    stop();
    EXPECT_EQ(log.count("extio radio finished"), 1);
}

TEST_F(ExtDriverFaults, ADriverThatStopsReadingCannotHoldTheStop)
{
    // A block is about 6.8 ms of samples, so a refresh comes after about 30 blocks and a hundred
    // of them take some 20 s of samples; fast removes the wait between blocks.
    configure("noread,fast");
    startStreaming();
    // Enough refreshes to fill its queue of 100.
    EXPECT_TRUE(eventually([&] { return log.count("extio driver queue full, 1 messages dropped") == 1; }));
    // Read while the driver runs, to find its log line and its /proc entry after the stop.
    const int pid = radio->driverPid();
    const auto begun = std::chrono::steady_clock::now();
    stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    std::printf("stop with a driver that stopped reading: %.3f s\n", seconds);
    // The fake stays 1.5 s after the active byte drops; stop returns before that and leaves the
    // child to be reaped later.
    EXPECT_EQ(log.count("extio driver " + std::to_string(pid) + " still running, reaped when it ends"), 1);
    EXPECT_TRUE(eventually([&] { return platform::reapEnded() == 0; }));
    // An ended but unreaped child keeps its /proc entry, so its absence shows that it was reaped.
    EXPECT_FALSE(exists("/proc/" + std::to_string(pid)));
}

TEST_F(ExtDriverFaults, ADriverWritingMegabytesToItsOutputStillStreams)
{
    // Ten megabytes are far more than a pipe holds by default, so a radio that left the output
    // unread would stall the driver before its first block.
    configure("stdout=10");
    startStreaming();
    EXPECT_TRUE(eventually([&] { return radio->receivers[0].blocksCompleted.load() > 0; }));
    stop();
    EXPECT_EQ(log.count("extio radio finished"), 1);
}

TEST_F(ExtDriverFaults, DestroyingARunningRadioStopsItFirst)
{
    configure("");
    startStreaming();
    // Drops the fixture's reference without calling stop; the fixture's destructor then finds no
    // radio and skips its own stop.
    radio.reset();
    EXPECT_TRUE(eventually([&] { return !exists(shmNames(key)[0]); }));
    // The driver was told to stop and went.
    EXPECT_TRUE(journalHas("finished"));
    EXPECT_EQ(log.count("extio radio finished"), 1);
}

} // namespace
} // namespace vc::test
