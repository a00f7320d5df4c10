// Samples from the fake device through the comms thread into a transceiver:
// formats and their converters, levels, the gain window and the requests the
// thread applies between reads.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "soapy_radio_fixture.h"

namespace vc {
namespace {

using strings = std::vector<std::string>;

// Adds a transceiver to the radio fixture. A test calls prepare() once, then start(), runFor() and
// stop() as often as it needs; the radio and the transceiver stay the same between runs.
struct SoapyStreamTest : test::SoapyRadioFixture {
    std::shared_ptr<vtrx> v;

    SoapyStreamTest() { discover(); }

    // Connected at `rate`, a started transceiver at 99 MHz, the tone 1 kHz above it.
    void prepare(std::int32_t rate = 1536000, const std::string& driver = "fakesdr")
    {
        // A test may bring its own radio, for instance one built on a changed function table, and
        // prepare() must not replace it.
        if (!radio) makeRadio();
        // Requested before connecting, so that the radio keeps this rate instead of falling back
        // to the first one offered.
        onStrand([&] { radio->SampleRate.requestSet(rate); });
        connect(driver);
        ASSERT_TRUE(onStrand([&] { return radio->connected(); }));
        {
            std::lock_guard guard(module(driver).lock);
            module(driver).toneFrequency = 99001000;
        }
        // Adding and fetching happen in one strand task, so no other strand work can come between
        // them and back() is the new transceiver.
        v = onStrand([&] {
            radio->addVtrx(99000000, 0, 0);
            return radio->vtrxs().back();
        });
        // The transceiver has a strand of its own; its calls go there and not through the radio's.
        onStrandOf(*v, [&] {
            v->setModulation(std::make_shared<proxyModDemod>(std::make_shared<syncTask>(&pool)));
            v->start();
        });
    }
    void start() { onStrand([&] { radio->start(); }); }
    void stop() { onStrand([&] { radio->stop(); }); }
    std::uint64_t chunks()
    {
        return onStrandOf(*v, [&] { return v->rxChunks(); });
    }
    // Waits for `more` chunks beyond those seen so far.
    void runFor(std::uint64_t more)
    {
        // The target is relative to the count at the time of the call, so chunks from earlier runs
        // don't satisfy the wait. With 200 seen and 20 more asked, it waits for 220.
        const std::uint64_t until = chunks() + more;
        ASSERT_TRUE(eventually([&] { return chunks() >= until; }));
    }
    void runForMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    template <class F>
    void set(F f)
    {
        // The lock is held while f runs, so f should change only the fields it is given and not
        // call helpers that take the same lock, such as journal(). It reaches the default fake
        // driver only.
        std::lock_guard guard(module().lock);
        f(static_cast<fakesdr::fields&>(module()));
    }
    std::int64_t count(const std::string& line, const std::string& driver = "fakesdr")
    {
        const strings j = journal(driver);
        return std::count(j.begin(), j.end(), line);
    }
};

// format, fullScale and direct describe what the fake device claims to offer; streamed and
// bufferAccess are what the radio is expected to make of it.
struct formatCase {
    const char* name;
    const char* format;
    double fullScale;
    bool direct;
    const char* driver;
    const char* streamed;
    bool bufferAccess;
};

struct SoapyFormats : SoapyStreamTest, ::testing::WithParamInterface<formatCase> {};

TEST_P(SoapyFormats, HalfFullScaleToneReadsItsLevel)
{
    const formatCase& c = GetParam();
    // The base constructor discovered without the RTL driver, so its module has to be loaded
    // before module() can find it.
    if (std::string(c.driver) == "rtlsdr") discover(true);
    for (bool swap : {false, true}) {
        {
            // Set before prepare() on the first pass, so the device already has this format when
            // the radio connects, and set again before the second start.
            std::lock_guard guard(module(c.driver).lock);
            module(c.driver).format = c.format;
            module(c.driver).fullScale = c.fullScale;
            module(c.driver).directBuffers = c.direct;
        }
        if (!radio) {
            prepare(1536000, c.driver);
            // The sample scale maps full scale to 0.1 and takes the 10 dB of gain
            // back out: half full scale becomes 0.05 / sqrt(10), which the meter
            // (10 log10 of 10 |z|^2) reads as 20 log10(0.05) = -26.02 dB.
            onStrand([&] {
                // With the gain control on, rxGain could move away from the 10 dB that the
                // expected level is worked out from.
                radio->agc.requestSet(false);
                radio->rxGain.requestSet(10);
            });
        }
        onStrand([&] { radio->swapIQ.requestSet(swap); });
        start();
        runFor(200);
        // Read while the stream still runs, after 200 chunks taken with the present swap setting.
        const double strength = v->signalStrength.get();
        stop();
        std::printf("%s swap %d: signalStrength %.3f dB\n", c.name, swap, strength);
        // Swapping I and Q mirrors the tone to 1 kHz below the transceiver, so
        // the level holds only unswapped; swapped, it must have left the passband.
        if (!swap) EXPECT_NEAR(strength, -26.02, 0.05) << c.name;
        else EXPECT_LT(strength, -60.0) << c.name;
        // The journal is not cleared between the passes, so the second one finds its own line and
        // that of the first.
        EXPECT_EQ(count(std::string("setupStream ") + c.streamed, c.driver), swap ? 2 : 1) << c.name;
    }
    EXPECT_EQ(log.count(c.bufferAccess ? "soapy using buffer access" : "soapy using stream access"), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SoapyFormats,
    ::testing::Values(formatCase{"CS16", "CS16", 32768, false, "fakesdr", "CS16", false},
                      formatCase{"CS16audio", "CS16", 65536, false, "fakesdr", "CS16", false},
                      formatCase{"CS16direct", "CS16", 32768, true, "fakesdr", "CS16", true},
                      formatCase{"CS8", "CS8", 128, false, "fakesdr", "CS8", false},
                      formatCase{"CF32direct", "CF32", 1.0, true, "fakesdr", "CF32", true},
                      // Replaced formats stream as CF32 at full scale 1, through the own buffer.
                      formatCase{"CU8asCF32", "CU8", 128, true, "fakesdr", "CF32", false},
                      // The RTL driver's direct buffers hold unsigned bytes.
                      formatCase{"rtlCS8asCU8", "CS8", 128, true, "rtlsdr", "CS8", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vc

namespace vc {
namespace {

TEST_F(SoapyStreamTest, RateChangeWhileRunningRestartsTheStream)
{
    prepare();
    start();
    runFor(20);
    // Leaves out the lines from connecting and starting, so the journal begins with what the rate
    // change causes.
    clearJournal();
    onStrand([&] { radio->SampleRate.requestSet(768000); });
    runFor(20);
    stop();
    const strings j = journal();
    const strings want{"deactivateStream", "setSampleRate 768000", "activateStream"};
    ASSERT_GE(j.size(), 3u);
    // The stream has to be inactive while the rate changes, so the order counts. Only the first
    // three lines are compared because the rest of the run and the stop may add more.
    EXPECT_EQ(strings(j.begin(), j.begin() + 3), want);
    EXPECT_EQ(radio->receivers[0].sampleRate.load(), 768000);
}

TEST_F(SoapyStreamTest, RtlsdrRateChangeOnlySetsTheRate)
{
    discover(true);
    prepare(1536000, "rtlsdr");
    start();
    runFor(20);
    clearJournal("rtlsdr");
    onStrand([&] { radio->SampleRate.requestSet(2048000); });
    runFor(20);
    stop();
    const strings j = journal("rtlsdr");
    ASSERT_GE(j.size(), 1u);
    // The first line is already the new rate: no deactivateStream comes before it, and the check
    // below finds no activation after it.
    EXPECT_EQ(j[0], "setSampleRate 2048000");
    EXPECT_EQ(std::count(j.begin(), j.end(), "activateStream"), 0);
}

TEST_F(SoapyStreamTest, RetuneSendsTheCalibratedFrequency)
{
    prepare();
    onStrand([&] { radio->frequencyCalibration.requestSet(1.000001); });
    start();
    runFor(10);
    clearJournal();
    // Takes the centre the radio chose for itself, so the expected text doesn't assume that it
    // equals the transceiver's 99 MHz.
    const std::int64_t centre = radio->receivers[0].frequency.load();
    // Only the calibration changes, and that alone must cause a retune. For a centre of 99,000,000
    // Hz the frequency sent would go from 99,000,099 to 99,000,198.
    onStrand([&] { radio->frequencyCalibration.requestSet(1.000002); });
    runFor(10);
    stop();
    char want[64];
    // Seventeen significant digits tell any two doubles apart, so the text matches only if the
    // radio sends exactly this product.
    std::snprintf(want, sizeof want, "setFrequency RF %.17g", static_cast<double>(centre) * 1.000002);
    EXPECT_GE(count(want), 1) << want;
}

TEST_F(SoapyStreamTest, EverySettingChangedWithinOnePassIsWritten)
{
    {
        std::lock_guard guard(module().lock);
        // Added before the radio connects and takes over the table. It follows biastee, which
        // makes its index 1.
        module().settings.push_back({"clock", "int", "Clock", "Clock source", "", 3, 0, 0, 0, {}, {}});
    }
    prepare();
    start();
    runFor(5);
    // One strand task: both changes reach the thread before its next pass.
    onStrand([&] {
        // Index 0 changes twice with index 1 in between. Keeping only the last value of each
        // setting would lose "true", so three writes in the original order are expected.
        radio->ChangeSetting(0, "true");
        radio->ChangeSetting(1, "ext");
        radio->ChangeSetting(0, "false");
    });
    runFor(10);
    stop();
    strings writes;
    for (const std::string& line : journal())
        if (line.rfind("writeSetting", 0) == 0) writes.push_back(line);
    EXPECT_EQ(writes, (strings{"writeSetting biastee true", "writeSetting clock ext", "writeSetting biastee false"}));
}

TEST_F(SoapyStreamTest, GainFollowingToneHoldsItsLevelAcrossTheGainRange)
{
    set([](fakesdr::fields& f) {
        // The tone now grows with the device's gain. The radio takes the gain back out of the
        // samples, so the meter should show the same level at each setting.
        f.toneFollowsGain = true;
        f.toneGainReference = 50;
        f.toneAmplitude = 0.9;
        f.gain = {-10, 50};
        // The element minimum equals the overall minimum, which makes the offset -10 - (-10) = 0,
        // and rxGain and device gain are the same number.
        f.gainElements = {{"LNA", {-10, 50}}};
    });
    prepare();
    // The gain control would otherwise change the gains that the loop sets.
    onStrand([&] { radio->agc.requestSet(false); });
    start();
    std::vector<double> levels;
    for (int g : {-10, 0, 20, 50}) {
        onStrand([&] { radio->rxGain.requestSet(g); });
        // Lets 100 more chunks pass after the change, so that the level read next comes from
        // samples at the new gain.
        runFor(100);
        levels.push_back(v->signalStrength.get());
        std::printf("rxGain %d: signalStrength %.3f dB\n", g, levels.back());
    }
    stop();
    // The gain spans 60 dB from -10 to 50, yet the readings may differ from the first by no more
    // than 0.1 dB.
    for (double l : levels) EXPECT_NEAR(l, levels.front(), 0.1);
}

// Filled by the two plain handler functions below and polled by the test, hence atomic globals.
std::atomic<double> announcedPeak{0.0};
std::atomic<std::int32_t> announcedGain{0};
void onPeak(double v) { announcedPeak.store(v); }
void onGain(std::int32_t v) { announcedGain.store(v); }

TEST_F(SoapyStreamTest, GainControlStepsDownFromAFullScaleToneAndAnnouncesThePeak)
{
    set([](fakesdr::fields& f) { f.toneAmplitude = 0.99; });
    prepare();
    // A known start: one step down from 10 is the 9 awaited below.
    onStrand([&] { radio->rxGain.requestSet(10); });
    // Both handlers are bound before the start, so the first step and its peak can't be missed.
    radio->adcPeak.bind(&onPeak, radio.get());
    radio->rxGain.bind(&onGain, radio.get());
    start();
    // The front end hears both through its notices.
    ASSERT_TRUE(eventually([&] { return announcedPeak.load() > 0.95 && announcedGain.load() == 9; }));
    stop();
    const strings j = journal();
    // The announced value has to reach the device as well, not only the front end.
    EXPECT_GE(std::count(j.begin(), j.end(), "setGain 9"), 1);
    EXPECT_NEAR(announcedPeak.load(), 0.99, 0.001);
}

TEST_F(SoapyStreamTest, ReadClaimingMoreThanTheBufferHoldsConvertsWhatFits)
{
    // 4096 asked into room for 4096 pairs; the driver claims 5000.
    set([](fakesdr::fields& f) { f.overReport = 904; });
    prepare();
    start();
    runFor(5);
    stop();
    // The log gives the count the driver claimed, 4096 + 904 = 5000. The five chunks awaited above
    // show that samples still get through.
    EXPECT_GE(log.count("soapy buff too small 5000"), 1);
}

TEST_F(SoapyStreamTest, HundredStartStopCyclesLeaveNothingOpen)
{
    prepare();
    // Counts what Linux lists for this process. The iterator has a descriptor open itself, but it
    // does so in both counts and cancels out.
    auto entries = [](const char* dir) {
        return std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{});
    };
    // Counted after prepare(), so whatever the connected radio and the pool keep open belongs to
    // the baseline and only leftovers of the cycles show.
    const auto fds = entries("/proc/self/fd");
    const auto threads = entries("/proc/self/task");
    double slowestMs = 0;
    for (int i = 0; i < 100; ++i) {
        start();
        // Every thread posts blocks to the strand: a producer slot each time.
        runFor(1);
        const auto t0 = std::chrono::steady_clock::now();
        stop();
        slowestMs = std::max(slowestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    // Printed for information; no limit is checked.
    std::printf("slowest stop %.1f ms\n", slowestMs);
    EXPECT_EQ(entries("/proc/self/fd"), fds);
    // Taken right after the last stop, so a comms thread that outlived stop() would be counted.
    EXPECT_EQ(entries("/proc/self/task"), threads);
    std::lock_guard guard(module().lock);
    EXPECT_EQ(module().devicesOpen, 0);
    // Reads the journal directly because journal() would take the lock that the guard above
    // already holds.
    EXPECT_EQ(std::count(module().journal.begin(), module().journal.end(), "closeStream"), 100);
    EXPECT_EQ(std::count(module().journal.begin(), module().journal.end(), "unmake"), 101) << "100 streams and the probe";
    EXPECT_EQ(log.count("soapy comms loop started"), 100);
    EXPECT_EQ(log.count("Too many threads accessing mpsc queue"), 0);
}

TEST_F(SoapyStreamTest, TimeoutsAndOverflowsLetSamplesFlowWithoutLogging)
{
    for (fakesdr::reads mode : {fakesdr::reads::timeouts, fakesdr::reads::overflows}) {
        // The second mode runs on the same radio, so it also covers a restart after the first.
        if (!radio) prepare();
        set([mode](fakesdr::fields& f) { f.mode = mode; });
        start();
        // Samples must keep arriving between the timeouts or overflows, otherwise this wait fails.
        runFor(20);
        stop();
    }
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("soapy read error", 0) == 0; }), 0);
}

TEST_F(SoapyStreamTest, VanishedDeviceIsLostOnceAndANewStartReopens)
{
    prepare();
    start();
    runFor(5);
    std::int64_t before;
    {
        std::lock_guard guard(module().lock);
        module().mode = fakesdr::reads::vanished;
        // Read under the same lock that switches the mode, so the difference taken later counts
        // only reads made since the device vanished.
        before = module().readCalls;
    }
    ASSERT_TRUE(eventually([&] { return log.count("soapy device lost") == 1; }));
    std::int64_t atLoss;
    {
        std::lock_guard guard(module().lock);
        atLoss = module().readCalls;
    }
    // Thirty times the 10 ms retry interval: a thread still trying would raise the count
    // noticeably.
    runForMs(300);
    std::int64_t after;
    {
        std::lock_guard guard(module().lock);
        after = module().readCalls;
        // The device works again before the new start below.
        module().mode = fakesdr::reads::flowing;
    }
    std::printf("reads while failing: %lld, after the loss: %lld\n", static_cast<long long>(atLoss - before),
                static_cast<long long>(after - atLoss));
    // Retried every 10 ms for a second, then no reads at all.
    EXPECT_LE(atLoss - before, 110);
    EXPECT_EQ(after, atLoss);
    // About a hundred reads fail in the same way, but the error is logged a single time.
    EXPECT_EQ(log.count("soapy read error STREAM_ERROR"), 1);
    // Stopping is still needed after a loss; the start that follows must open the device anew and
    // deliver samples.
    stop();
    start();
    runFor(20);
    stop();
    // Still one: neither the restart nor the second stop reports another loss.
    EXPECT_EQ(log.count("soapy device lost"), 1);
}

} // namespace
} // namespace vc

namespace vc {
namespace {

// A table over Debian's library that answers as a 0.7 library would: the old
// setupStream form, here a recording wrapper around the library's own.
decltype(&::SoapySDRDevice_setupStream) realSetupStream = nullptr;
// Counts the calls, which shows that the radio took the old form even though the table still holds
// the newer setupStream.
std::atomic<int> oldFormCalls{0};
int oldSetupStream(SoapySDRDevice* dev, SoapySDRStream** stream, int direction, const char* format,
                   const size_t* channels, size_t numChans, const SoapySDRKwargs* args)
{
    oldFormCalls.fetch_add(1);
    *stream = realSetupStream(dev, direction, format, channels, numChans, args);
    // The old form returns a status and hands the stream back through the pointer, where the newer
    // one returns the stream itself.
    return 0;
}
const char* abi07() { return "0.7-1"; }

TEST_F(SoapyStreamTest, LibrariesBefore08SetUpStreamsTheOldWayAndDescribeNoSettings)
{
    SoapySdrApi api;
    ASSERT_TRUE(api.load());
    // Saved before any stream is set up, because the wrapper calls through this pointer.
    realSetupStream = api.setupStream;
    api.setupStreamOld = &oldSetupStream;
    api.getABIVersion = &abi07;
    // Made before prepare(), which keeps an existing radio and so connects the one with the
    // changed table.
    radio = std::make_shared<SoapyRadio>(std::make_shared<syncTask>(&pool), api);
    prepare();
    // The fake device does have a setting, biastee, but with the older version the radio doesn't
    // ask for it.
    EXPECT_TRUE(radio->settings().empty());
    start();
    runFor(10);
    stop();
    EXPECT_EQ(oldFormCalls.load(), 1);
    // Releases the radio while the local table still exists; the fixture's destructor then finds
    // none to stop.
    radio.reset();
}

} // namespace
} // namespace vc
