// SDRPlayRadio under its threads at once: "dotune" on the tuning strand
// against stop on the radio's strand, and an RSPduo's two stream threads
// sharing the level report.
#include <thread>

#include "sdrplay_radio_fixture.h"

namespace vc::test {
namespace {

using SdrplayRadioConcurrency = SdrplayRadioFixture;

TEST_F(SdrplayRadioConcurrency, DotuneAgainstStopNeverTunesAStoppedDevice)
{
    make();
    lib().freeRun(true, 2000, 128, 0.2);
    std::atomic<bool> done{false};
    std::thread tuner([&] {
        std::int64_t f = 90000000;
        while (!done.load()) {
            radio->receivers[0].frequency = f++;
            ticks += SDRPlayRadio::gateTimeoutTicks;
            radio->tune();
            std::this_thread::yield();
        }
    });
    for (int cycle = 0; cycle < 30; ++cycle) {
        start();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        stop();
    }
    done = true;
    tuner.join();
    settleTuning();
    // Every frequency update found the device streaming.
    int tuned = 0;
    for (const auto& c : lib().journal()) {
        if (c.name != "Update" || c.reason != sdrplay_api_Update_Tuner_Frf) continue;
        ++tuned;
        EXPECT_NE(c.result, sdrplay_api_NotInitialised);
    }
    EXPECT_GT(tuned, 0);
    EXPECT_EQ(lib().callbacksAfterUninit(), 0);
    EXPECT_EQ(lib().claimed(), 0);
}

TEST_F(SdrplayRadioConcurrency, TwoStreamThreadsShareOneCountAndTheirOwnPeaks)
{
    make({{"SER1", SDRPLAY_RSPduo_ID, sdrplay_api_RspDuoMode_Single_Tuner | sdrplay_api_RspDuoMode_Master}});
    set(radio->SampleRate, 2000000);
    set(radio->Model, std::string("RSPduo"));
    start();
    ASSERT_EQ(lib().streamThreads(), 2);
    // A peak of 1618 on both tuners: each report reads 0.1 or, when a report
    // fell between a tuner's bursts, 0; never anything else.
    lib().freeRun(true, 1618, 4096, M_PI / 2);
    ASSERT_TRUE(eventually([&] { return lib().samplesDelivered() > 4000000; }));
    lib().freeRun(false, 0, 1, 0.0);
    lib().waitDelivered();
    for (double p : {radio->adcPeak.get(), radio->adcPeak2.get()}) EXPECT_TRUE(p == 0.0 || p == 1618 / 16184.0) << p;
    stop();
    EXPECT_EQ(lib().callbacksAfterUninit(), 0);
}

} // namespace
} // namespace vc::test
