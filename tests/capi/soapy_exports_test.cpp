// The SoapySDR controller and radio through their exports as a front end drives
// them: Discover reports the fake device, the radio connects to what was
// reported and hands the antennas over as by-value text records.
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend_driver.h"

namespace {

// The test discovers the fake device through the controller, then gives a radio the driver and
// label from the report. There is no start call: setting those two is enough for the antennas and
// the gain limit to arrive. The lists share one mutex, and the gain is an atomic.
std::mutex lock;
std::vector<std::string> radios;
std::vector<std::string> antennas;
void onNewRadio(const char* text)
{
    std::lock_guard guard(lock);
    radios.emplace_back(text);
}
void onAntenna(vc_textRecord r)
{
    std::lock_guard guard(lock);
    // A capacity up to 15 means the characters sit inside the record, and from 16 on they are at
    // the address. The length bounds the copy, so no terminator is needed.
    antennas.emplace_back(r.capacity <= 15 ? std::string(r.text.inlineText, r.length)
                                           : std::string(r.text.address, r.length));
}
std::atomic<int> maxGain{0};
void onMaxGain(int32_t v) { maxGain.store(v); }

TEST(SoapyExports, DiscoverThenConnectToTheReportedDevice)
{
    setenv("SOAPY_SDR_ROOT", VC_SOAPY_ROOT, 1);
    setenv("SOAPY_SDR_PLUGIN_PATH", VC_SOAPY_MODULES, 1);
    vc::test::initEngineOnce("soapy_exports");

    objectHandle* controller = SoapyController_create();
    ASSERT_NE(controller, nullptr);
    SoapyController_bindnewRadio(controller, &onNewRadio);
    SoapyController_Discover(controller);
    ASSERT_TRUE(vc::test::pumpUntil([] {
        std::lock_guard guard(lock);
        return !radios.empty();
    }));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(radios, std::vector<std::string>{"fakesdr~Fake #0~F1"});
    }

    objectHandle* radio = SoapyRadio_create();
    ASSERT_NE(radio, nullptr);
    // Both binds come before the driver and label are set, so the notices of the connection find
    // their callbacks in place.
    SoapyRadio_bindantennaAdded(radio, &onAntenna);
    SoapyRadio_bindmaxRxRFGain(radio, &onMaxGain);
    SoapyRadio_setdriver(radio, "fakesdr");
    SoapyRadio_setlabel(radio, "Fake #0");
    ASSERT_TRUE(vc::test::settle(radio));
    ASSERT_TRUE(vc::test::pumpUntil([] { return maxGain.load() == 49; }));
    {
        std::lock_guard guard(lock);
        // Nothing waits for the antennas separately, so they must have arrived, in this order, by
        // the time the gain reads 49.
        EXPECT_EQ(antennas, (std::vector<std::string>{"RX", "ANT2"}));
    }
    SoapyRadio_release(radio);
    SoapyController_release(controller);
}

} // namespace
