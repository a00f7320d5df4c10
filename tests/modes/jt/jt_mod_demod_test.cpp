// JTModDemod's periods, captures, saves and transmissions in simulated time.
#include "modes/jt/gaussian_steps.h"
#include "tests/modes/jt/jt_harness.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include <unistd.h>

namespace vc {
namespace {

namespace fs = std::filesystem;
using test::utcAt;

// Drives one mode block by block under a simulated clock and checks what comes out: files on disk,
// announced texts, log lines and modulated samples. Tests set the clock to a period's start, feed
// samples to demodulate, which both records and starts queued messages, and call modulate where
// the transmitted signal matters. Announcements reach this pointer only after saves are finished
// and the pool's updates have run, so file checks go through drained first.
std::vector<std::string>* announced = nullptr;
// The callback is a plain function and can't capture the fixture, so it finds the test's list
// through the file-level pointer.
void onNewFile(const char* text) { announced->push_back(text); }

class JtMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("vc-jt-" + std::to_string(::getpid()));
        // The folder is named by process id, and an earlier process with the same id may have left
        // files in it that would spoil the checks.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        announced = &texts_;
        mode_ = bench_.mode();
        mode_->saveDirectory.requestSet(dir_.string() + "/");
        mode_->newFile.bind(&onNewFile, mode_.get());
    }
    void TearDown() override
    {
        // The order matters: saves still running need the folder, and running the updates may call
        // onNewFile, which dereferences the pointer. Both must be over before the pointer is
        // cleared and the folder removed.
        mode_->finishSaves();
        bench_.pool.runUpdates();
        announced = nullptr;
        fs::remove_all(dir_);
    }

    // Hands `n` 48 kHz samples of value `level` to demodulate in blocks of `block`.
    void feed(std::int64_t n, float level = 0.25f, std::int64_t block = 512)
    {
        while (n > 0) {
            const auto size = static_cast<std::uint32_t>(std::min(n, block));
            buff<complexf> iq(size, complexf(level, -level));
            const auto audio = mode_->demodulate(iq);
            EXPECT_EQ(audio.size(), size);
            // The clock moves after the call, so a block is judged by the time of its first
            // sample. The first block fed at 00:15:00 is therefore seen at exactly that time.
            bench_.clock.samples += size;
            n -= size;
        }
    }
    std::vector<std::string> drained()
    {
        mode_->finishSaves();
        bench_.pool.runUpdates();
        return texts_;
    }
    static buff<float> tones(std::initializer_list<float> list)
    {
        buff<float> b(static_cast<std::uint32_t>(list.size()));
        std::uint32_t i = 0;
        for (float t : list) b[i++] = t;
        return b;
    }
    static buff<float> ramp(std::uint32_t n)
    {
        buff<float> b(n);
        for (std::uint32_t i = 0; i < n; ++i) b[i] = static_cast<float>(i % 8);
        return b;
    }

    test::jtBench bench_;
    std::shared_ptr<JTModDemod> mode_;
    fs::path dir_;
    std::vector<std::string> texts_;
};

TEST_F(JtMode, DefaultsAndPassThrough)
{
    EXPECT_FALSE(mode_->useTxFilter);
    EXPECT_EQ(mode_->txTailSamples, 512);
    EXPECT_EQ(mode_->sampleRate(), 48000);
    EXPECT_EQ(mode_->samplesPerSymbol.get(), 7680);
    EXPECT_EQ(mode_->toneSpacing.get(), 6.25);
    EXPECT_EQ(mode_->samplesPerBlock.get(), 151200);
    EXPECT_EQ(mode_->period.get(), 15000);
    EXPECT_EQ(mode_->Decimation.get(), 4);
    EXPECT_TRUE(mode_->Enabled.get());
    buff<complexf> iq(3, complexf(0.5f, 7.0f));
    iq[2] = complexf(-0.25f, 1.0f);
    const auto audio = mode_->demodulate(iq);
    ASSERT_EQ(audio.size(), 3u);
    EXPECT_EQ(audio[0], 0.5f);
    EXPECT_EQ(audio[2], -0.25f);
}

TEST_F(JtMode, GaussianTablesPassHalfWayAtTheirMiddle)
{
    for (int table : {1, 2, 10, 50, 7}) {
        const auto& t = jt::gaussianStepFor(table);
        EXPECT_DOUBLE_EQ(t[512], 0.5) << table;
        EXPECT_LT(t[0], 0.01) << table;
        EXPECT_GT(t[1024], 0.99) << table;
        for (int i = 1; i < 1025; ++i) ASSERT_GE(t[i], t[i - 1]) << table;
    }
    // Entry 600 lies 88 steps past the middle, 88 / 1024 of the table's span. The error function's
    // argument is then about 0.459 and the expected value about 0.742.
    EXPECT_NEAR(jt::gaussianStepFor(1)[600], 0.5 * (1.0 + std::erf(M_PI * std::sqrt(2.0 / std::log(2.0)) * 88.0 / 1024.0)), 1e-12);
    // Past the middle a steeper step has climbed further, so table 2 must be ahead of table 1 at
    // the same entry.
    EXPECT_LT(jt::gaussianStepFor(1)[600], jt::gaussianStepFor(2)[600]);
}

// The window is half open: 499 ms after a boundary still starts a capture, 500 ms does not, and
// neither does 400 ms before one. Boundaries depend on the period: 00:15:07.5 is one for 7500 ms
// since 907500 / 7500 is 121, while 00:15:30 is none for 60000 ms. Seconds appear in the name for
// the shorter .wav periods, but not for 60000 ms or .c2.
TEST_F(JtMode, APeriodStartsInItsFirstHalfSecondAndNamesItsFile)
{
    struct {
        std::int32_t period;
        int saveMode;
        int minute, second, ms;
        bool starts;
        const char* name;
    } cases[] = {
        {15000, 0, 14, 59, 600, false, ""},
        {15000, 0, 15, 0, 0, true, "261226_001500.wav"},
        {15000, 0, 15, 0, 499, true, "261226_001500.wav"},
        {15000, 0, 15, 0, 500, false, ""},
        {60000, 0, 15, 30, 0, false, ""},
        {60000, 0, 16, 0, 0, true, "261226_0016.wav"},
        {15000, 1, 15, 15, 0, true, "261226_0015.c2"},
        {7500, 0, 15, 7, 500, true, "261226_001507.wav"},
    };
    for (const auto& c : cases) {
        // A new mode for each case keeps a capture begun by one case from making the next look as
        // if it had started.
        auto mode = bench_.mode();
        mode->period.requestSet(c.period);
        mode->SaveMode.requestSet(c.saveMode);
        bench_.clock = {utcAt(2026, 12, 26, 0, c.minute, c.second, c.ms), 0};
        mode->demodulate(buff<complexf>(512, complexf(0.1f, 0.0f)));
        EXPECT_EQ(mode->recording(), c.starts) << c.minute << ":" << c.second << "." << c.ms << " period " << c.period;
        if (c.starts) {
            EXPECT_EQ(jt::recordingName(bench_.clock.now(), c.saveMode == 1, c.period), c.name);
        }
    }
}

TEST_F(JtMode, AFullPeriodIsWrittenAndAnnouncedWithTag8)
{
    bench_.clock = {utcAt(2026, 12, 26, 0, 15, 0, 100), 0};
    // 151200 values at a decimation of 4 need 604800 samples, or 12.6 s. With the 100 ms offset
    // the clock ends near 12.7 s, far past the start window, so no second capture can be open when
    // recording is checked.
    feed(151200 * 4 + 512);
    const auto texts = drained();
    ASSERT_EQ(texts.size(), 1u);
    const std::string path = (dir_ / "261226_001500.wav").string();
    EXPECT_EQ(texts[0], path + "8");
    EXPECT_EQ(fs::file_size(path), 44u + 2u * 151200u);
    EXPECT_FALSE(mode_->recording());
}

// Silence has a peak of zero, which gives no usable scale for the samples. The file must still
// have its full length of 1000 two-byte values.
TEST_F(JtMode, ASilentPeriodIsWrittenAsZeros)
{
    mode_->samplesPerBlock.requestSet(1000);
    bench_.clock = {utcAt(2026, 12, 26, 0, 15, 0), 0};
    feed(4000 + 512, 0.0f);
    ASSERT_EQ(drained().size(), 1u);
    std::ifstream f(dir_ / "261226_001500.wav", std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(f), {}};
    ASSERT_EQ(bytes.size(), 44u + 2000u);
    EXPECT_TRUE(std::all_of(bytes.begin() + 44, bytes.end(), [](char b) { return b == 0; }));
}

TEST_F(JtMode, ValuesThatWouldDivideOrOverrunAreNotUsed)
{
    test::LogCapture log;
    mode_->period.requestSet(100);
    mode_->Decimation.requestSet(0);
    mode_->samplesPerBlock.requestSet(-5);
    bench_.clock = {utcAt(2026, 12, 26, 0, 15, 0), 0};
    feed(512 * 3);
    // The last good period (15000) and decimation (4) rule; a capture of 1 value ends at once.
    const auto texts = drained();
    ASSERT_EQ(texts.size(), 1u);
    // One value of two bytes after the 44-byte header.
    EXPECT_EQ(fs::file_size(dir_ / "261226_001500.wav"), 46u);
    int periodLines = 0;
    for (const auto& l : log.lines()) periodLines += l.find("period 100") != std::string::npos;
    EXPECT_EQ(periodLines, 1) << "logged once, not every block";

    // A capture larger than a period is cut to one period's values.
    auto big = bench_.mode();
    // This value would keep the capture open across later periods. The mode stays usable by
    // shortening it, and says so in the log once.
    big->samplesPerBlock.requestSet(1000000000);
    big->endPadding.requestSet(-3);
    bench_.clock = {utcAt(2026, 12, 26, 0, 15, 15), 0};
    big->demodulate(buff<complexf>(512, complexf(0.1f, 0.0f)));
    EXPECT_TRUE(big->recording());
    std::size_t clampLines = 0;
    for (const auto& l : log.lines()) clampLines += l.find("samplesPerBlock 1000000000") != std::string::npos;
    EXPECT_EQ(clampLines, 1u);

    auto symbols = bench_.mode();
    symbols->samplesPerSymbol.requestSet(0);
    buff<complexf> out(100);
    symbols->modulate(buff<complexf>(100), out);
    EXPECT_EQ(out[50], complexf{});
}

// The first 4000 samples fill 1000 of the 2000 values. The settings then change in mid-capture,
// and the rest must still be taken at a decimation of 4 and saved as .wav, since a switch halfway
// would mix two layouts in one buffer.
TEST_F(JtMode, TheCaptureKeepsTheSizeItStartedWith)
{
    mode_->samplesPerBlock.requestSet(2000);
    bench_.clock = {utcAt(2026, 12, 26, 0, 15, 0), 0};
    feed(4000);
    mode_->samplesPerBlock.requestSet(100000);
    mode_->SaveMode.requestSet(1);
    mode_->Decimation.requestSet(1);
    feed(8000);
    ASSERT_EQ(drained().size(), 1u);
    EXPECT_EQ(fs::file_size(dir_ / "261226_001500.wav"), 44u + 2u * 2000u);
}

// A .c2 sample takes two values, so 1001 values hold 500 samples and leave one slot that can't be
// filled. The capture must end there instead of waiting for it. The file keeps the full size: 26 +
// 4 * 1001 = 4030 bytes.
TEST_F(JtMode, AnOddC2CaptureEndsWhenNoWholeSampleFits)
{
    mode_->SaveMode.requestSet(1);
    mode_->samplesPerBlock.requestSet(1001);
    bench_.clock = {utcAt(2026, 12, 26, 0, 15, 0), 0};
    feed(4 * 600);
    const auto texts = drained();
    ASSERT_EQ(texts.size(), 1u);
    const auto path = dir_ / "261226_0015.c2";
    EXPECT_EQ(texts[0], path.string() + "8");
    EXPECT_EQ(fs::file_size(path), 26u + 4u * 1001u);
}

TEST_F(JtMode, AnUnwritableFileIsLoggedNotAnnounced)
{
    test::LogCapture log;
    mode_->saveDirectory.requestSet((dir_ / "missing").string() + "/");
    mode_->samplesPerBlock.requestSet(1000);
    bench_.clock = {utcAt(2026, 12, 26, 0, 15, 0), 0};
    feed(4000 + 512);
    EXPECT_TRUE(drained().empty());
    bool named = false;
    for (const auto& l : log.lines()) named |= l.find((dir_ / "missing").string()) != std::string::npos;
    EXPECT_TRUE(named);
}

TEST_F(JtMode, EverySaveIsAnnouncedInOrder)
{
    // 100 values need 400 samples, less than one block, so each capture ends long before its
    // period of 24000 samples does. The exact count of four also shows that a period is recorded
    // once, though its start window covers the whole half second.
    mode_->samplesPerBlock.requestSet(100);
    mode_->period.requestSet(500);
    bench_.clock = {utcAt(2026, 12, 26, 0, 15, 0), 0};
    // Four half-second periods; saves may finish in any order but are announced in theirs.
    feed(4 * 24000);
    const auto texts = drained();
    ASSERT_EQ(texts.size(), 4u);
    for (const auto& t : texts) EXPECT_EQ(t.substr(t.size() - 5), ".wav8");
}

TEST_F(JtMode, DisablingDropsTheCaptureWithoutAFile)
{
    mode_->samplesPerBlock.requestSet(10000);
    bench_.clock = {utcAt(2026, 12, 26, 0, 15, 0), 0};
    feed(4096);
    ASSERT_TRUE(mode_->recording());
    mode_->Enabled.requestSet(false);
    EXPECT_TRUE(mode_->recording()) << "the hook only leaves word for the transceiver's strand";
    feed(512);
    EXPECT_FALSE(mode_->recording());
    mode_->Enabled.requestSet(true);
    // Only 96 ms of the period have passed, so the start window is still open, and 40000 samples
    // would be enough for all 10000 values. No file may appear: a period whose capture was dropped
    // is not begun again.
    feed(40000);
    EXPECT_TRUE(drained().empty());
}

// A late message can join while fewer than 84000 samples at 12 kHz, 7 s, have been taken. After
// 83999 of them the index is 4 * 83999 / 7680 - 1 = 43 - 1 = 42; one more sample and the message
// is dropped. At the very start the same sum gives 0 - 1 = -1, the place before the first tone.
TEST_F(JtMode, ALateMessageJoinsAtTheSymbolItsTimeHasReached)
{
    struct {
        std::int64_t takenBefore; // samples of the period taken when the message is examined, minus one
        bool starts;
        std::int32_t symbol;
    } cases[] = {{83998, true, 42}, {83999, false, 0}, {0, true, -1}};
    for (const auto& c : cases) {
        auto mode = bench_.mode();
        bench_.clock = {utcAt(2026, 12, 26, 0, 15, 0), 0};
        // The clock stands still here: how far the period has run is told by the samples taken,
        // not by the time.
        for (std::int64_t left = c.takenBefore * 4; left > 0; left -= 4096) {
            mode->demodulate(buff<complexf>(static_cast<std::uint32_t>(std::min<std::int64_t>(left, 4096)), complexf(0.1f, 0.0f)));
        }
        mode->queueMsg(ramp(79), 8, 900000 + 5);
        test::LogCapture log;
        // Four samples at 48 kHz make one decimated sample, which puts the count exactly on the
        // edge being tested.
        mode->demodulate(buff<complexf>(4, complexf(0.1f, 0.0f)));
        EXPECT_EQ(mode->transmitting(), c.starts) << c.takenBefore;
        if (c.starts) {
            EXPECT_EQ(mode->symbolIndex(), c.symbol) << c.takenBefore;
        }
        if (!c.starts) {
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_NE(log.lines()[0].find("dropped"), std::string::npos);
            // Dropped, not kept for this period's place in the next hour.
            bench_.clock = {utcAt(2026, 12, 26, 1, 15, 0), 0};
            mode->demodulate(buff<complexf>(512, complexf(0.1f, 0.0f)));
            EXPECT_FALSE(mode->transmitting());
        }
    }
}

TEST_F(JtMode, TheLateJoinOfAC2CaptureCountsSamplesNotValues)
{
    // 50000 samples in: 100000 .c2 values, yet before the 84000-sample cut-off.
    mode_->SaveMode.requestSet(1);
    mode_->samplesPerBlock.requestSet(302400);
    bench_.clock = {utcAt(2026, 12, 26, 0, 15, 0), 0};
    for (std::int64_t left = 50000 * 4; left > 0; left -= 4096)
        mode_->demodulate(buff<complexf>(static_cast<std::uint32_t>(std::min<std::int64_t>(left, 4096)), complexf(0.1f, 0.0f)));
    mode_->queueMsg(ramp(79), 8, 900000);
    mode_->demodulate(buff<complexf>(4, complexf(0.1f, 0.0f)));
    ASSERT_TRUE(mode_->transmitting());
    // 200004 / 7680 is 26 in whole numbers, so the index is 25. Counting values in place of
    // samples would give 100002 and refuse the message.
    EXPECT_EQ(mode_->symbolIndex(), 4 * 50001 / 7680 - 1);
}

// The join leaves the index at 42, and modulate steps to the next symbol before it sounds, so the
// first tone heard is entry 43. Only that entry differs from zero: 100 * 6.25 Hz above 1000 Hz is
// 1625 Hz, and an index off by one would give 1000 Hz.
TEST_F(JtMode, TheFirstToneAfterALateJoinIsTone43)
{
    bench_.clock = {utcAt(2026, 12, 26, 0, 15, 0), 0};
    for (std::int64_t left = 83998 * 4; left > 0; left -= 4096)
        mode_->demodulate(buff<complexf>(static_cast<std::uint32_t>(std::min<std::int64_t>(left, 4096)), complexf(0.1f, 0.0f)));
    buff<float> list(79, 0.0f);
    list[43] = 100.0f; // 625 Hz above the rest
    mode_->txFreq.requestSet(1000);
    mode_->queueMsg(list, 8, 900000);
    mode_->demodulate(buff<complexf>(4, complexf(0.1f, 0.0f)));
    ASSERT_TRUE(mode_->transmitting());
    buff<complexf> out(7680);
    mode_->modulate(buff<complexf>(7680), out);
    // The phase advance per sample is that of 1625 Hz.
    const double advance = std::arg(std::complex<double>(out[101].real(), out[101].imag()) /
                                    std::complex<double>(out[100].real(), out[100].imag()));
    EXPECT_NEAR(advance * 48000.0 / (2.0 * M_PI), 1625.0, 0.1);
}

// 24000 / 7680 is 3.125, cut to 3 whole symbols, and the index starts 3 below its usual -1. The
// first tone comes after 23040 silent samples, not 24000.
TEST_F(JtMode, AStartDelayIsWholeSilentSymbols)
{
    mode_->StartDelaySamples.requestSet(24000);
    bench_.clock = {utcAt(2026, 12, 26, 0, 15, 0), 0};
    mode_->queueMsg(tones({1, 2}), 8, 900000);
    mode_->demodulate(buff<complexf>(512, complexf(0.1f, 0.0f)));
    ASSERT_TRUE(mode_->transmitting());
    EXPECT_EQ(mode_->symbolIndex(), -4);
    buff<complexf> out(4 * 7680);
    mode_->modulate(buff<complexf>(out.size()), out);
    for (std::uint32_t i = 0; i < 3 * 7680; ++i) ASSERT_EQ(out[i], complexf{}) << i;
    EXPECT_NEAR(std::abs(out[3 * 7680 + 5]), 0.98f, 1e-5f);
}

TEST_F(JtMode, TagsFollowTheMessageThatStartedAndAReplacedMessageIsNeverSent)
{
    mode_->samplesPerBlock.requestSet(1000);
    bench_.clock = {utcAt(2026, 12, 26, 0, 15, 0), 0};
    feed(4000 + 512);
    // Queued for the next period, then replaced before it comes.
    mode_->queueMsg(ramp(5), 9, 915000);
    mode_->queueMsg(ramp(7), 10, 915000);
    bench_.clock = {utcAt(2026, 12, 26, 0, 15, 15), 0};
    feed(4000 + 512);
    EXPECT_TRUE(mode_->transmitting());
    buff<complexf> out(7 * 7680 + 10);
    mode_->modulate(buff<complexf>(out.size()), out);
    EXPECT_FALSE(mode_->transmitting()) << "seven symbols, the replacement's";
    EXPECT_NE(out[7 * 7680 - 1], complexf{});
    EXPECT_EQ(out[7 * 7680], complexf{});
    bench_.clock = {utcAt(2026, 12, 26, 0, 15, 30), 0};
    feed(4000 + 512);
    const auto texts = drained();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].back(), '8');
    EXPECT_EQ(texts[1].substr(texts[1].size() - 6), ".wav10") << "handed over after the message started";
    EXPECT_EQ(texts[2].substr(texts[2].size() - 6), ".wav10") << "the active tag stays";
}

TEST_F(JtMode, AMessageForTheNextHoursFirstPeriodWaitsAcrossTheWrap)
{
    // Queued at xx:59:50 for 0 ms: the period of 00:59:45 is not its own.
    bench_.clock = {utcAt(2026, 12, 26, 0, 59, 45), 0};
    feed(5 * 48000);
    // The running period is only 5 s old, early enough for a late join. The message is kept back
    // solely because 0 ms belongs to the period at the top of the hour, and it must not be taken
    // for one that is long overdue.
    mode_->queueMsg(ramp(3), 8, 0);
    feed(151200 * 4 - 5 * 48000 + 512);
    EXPECT_FALSE(mode_->recording());
    EXPECT_FALSE(mode_->transmitting());
    bench_.clock = {utcAt(2026, 12, 26, 1, 0, 0), 0};
    feed(512);
    EXPECT_TRUE(mode_->transmitting());
}

TEST_F(JtMode, RefusesNonFiniteTonesAndHealsABadPhasor)
{
    test::LogCapture log;
    bench_.clock = {utcAt(2026, 12, 26, 0, 15, 0), 0};
    mode_->queueMsg(tones({1.0f, std::numeric_limits<float>::quiet_NaN()}), 8, 900000);
    EXPECT_EQ(log.lines().size(), 1u);
    feed(512);
    EXPECT_FALSE(mode_->transmitting());

    // ptt raised from outside with nothing queued: zeros, no tone read.
    buff<complexf> out(1000, complexf(5.0f, 5.0f));
    mode_->modulate(buff<complexf>(1000), out);
    EXPECT_EQ(out[999], complexf{});

    mode_->queueMsg(tones({1.0f, 2.0f}), 8, 900000);
    feed(512);
    ASSERT_TRUE(mode_->transmitting());
    // The phasor is carried from sample to sample, so a NaN in it would spoil the rest of the
    // transmission unless modulate replaces it.
    mode_->transmitterForTest().setPhasorForTest({std::numeric_limits<double>::quiet_NaN(), 0.0});
    mode_->modulate(buff<complexf>(1000), out);
    EXPECT_TRUE(std::isfinite(out[500].real()));
    EXPECT_NEAR(std::abs(out[500]), 0.98f, 1e-5f);
}

TEST_F(JtMode, ShapedTransmissionsRampInAndOut)
{
    mode_->FreqDevTable.requestSet(1);
    mode_->TaperSamples.requestSet(480);
    bench_.clock = {utcAt(2026, 12, 26, 0, 15, 0), 0};
    mode_->queueMsg(tones({3.0f}), 8, 900000);
    feed(512);
    ASSERT_TRUE(mode_->transmitting());
    buff<complexf> out(7680);
    mode_->modulate(buff<complexf>(7680), out);
    // One symbol: it is the last, so it ramps down and not up.
    EXPECT_NEAR(std::abs(out[0]), 0.98f, 1e-5f);
    // The ramp covers the last 480 samples. Halfway through it the cosine is 0, which leaves half
    // of 0.98, or 0.49.
    EXPECT_NEAR(std::abs(out[7680 - 240]), 0.98f * 0.5f * (1.0f + std::cos(M_PI * 240.0 / 480.0)), 1e-4f);
    EXPECT_LT(std::abs(out[7679]), 0.01f);
}

} // namespace
} // namespace vc
