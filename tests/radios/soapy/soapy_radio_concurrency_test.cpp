// The comms thread reads the properties and the settings while the strand sets
// them and the front end binds and pumps notices; the gain control writes rxGain
// and adcPeak from the thread meanwhile.
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "soapy_radio_fixture.h"

namespace vc {
namespace {

std::atomic<int> notices{0};
void onInt(std::int32_t) { notices.fetch_add(1); }
void onDouble(double) { notices.fetch_add(1); }

struct SoapyRadioConcurrency : test::SoapyRadioFixture {
    SoapyRadioConcurrency() { discover(); }
};

TEST_F(SoapyRadioConcurrency, CommsThreadAgainstSetsAndBinds)
{
    {
        std::lock_guard guard(module().lock);
        module().toneAmplitude = 0.99; // the gain control steps while the strand sets
    }
    makeRadio();
    onStrand([&] { radio->SampleRate.requestSet(384000); });
    connect();
    ASSERT_TRUE(onStrand([&] { return radio->connected(); }));
    onStrand([&] { radio->start(); });
    // Streaming, with the gain control at work, before the sets begin.
    ASSERT_TRUE(eventually([&] { return radio->adcPeak.get() > 0.0; }));
    for (int i = 0; i < 200; ++i) {
        radio->queueSetItem(setItem(
            [r = radio, i] {
                r->rxGain.requestSet(i % 40);
                r->antenna.requestSet(i % 2 == 0 ? "RX" : "ANT2");
                r->swapIQ.requestSet(i % 3 == 0);
                r->agc.requestSet(i % 5 != 0);
                r->frequencyCalibration.requestSet(1.0 + i * 1e-7);
                r->rxLevelCalibration.requestSet(1.0 + i * 1e-3);
                r->ChangeSetting(0, i % 2 == 0 ? "true" : "false");
                if (i % 50 == 0) r->SampleRate.requestSet(i % 100 == 0 ? 768000 : 384000);
            },
            "test.sets"));
        radio->rxGain.bind(&onInt, radio.get());
        radio->adcPeak.bind(&onDouble, radio.get());
        pool.runUpdates();
    }
    onStrand([&] { radio->ChangeSetting(0, "last"); });
    ASSERT_TRUE(eventually([&] {
        const auto j = journal();
        return std::find(j.begin(), j.end(), "writeSetting biastee last") != j.end();
    }));
    onStrand([&] { radio->stop(); });
    const auto j = journal();
    EXPECT_EQ(std::count(j.begin(), j.end(), "closeStream"), 1);
    std::lock_guard guard(module().lock);
    EXPECT_EQ(module().devicesOpen, 0);
}

} // namespace
} // namespace vc
