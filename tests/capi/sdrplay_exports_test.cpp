// The SDRplay controller and radio through their exports, as a front end
// drives them over the test library: Discover reports the device, the radio
// takes the descriptor's serial and model, starts and publishes its levels.
#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_sdrplay_control.h"
#include "frontend_driver.h"

namespace {

// The test follows one device from discovery to streaming, with callbacks storing what they
// receive in a locked list and in atomics. The controller and the radio load the fake library from
// different paths, so the test fetches a control for each and gives each its device list. Requests
// are followed by settle or pumpUntil before their results are checked.
std::mutex lock;
std::vector<std::string> radios;
void onNewRadio(const char* text)
{
    std::lock_guard guard(lock);
    radios.emplace_back(text);
}
std::atomic<int> maxGain{0};
void onMaxGain(int32_t v) { maxGain.store(v); }
std::atomic<double> peak{0.0};
void onPeak(double v) { peak.store(v); }
std::atomic<int> deleted{0};
void onDeleted(int32_t) { ++deleted; }

fakesdrplay::control& fakeAt(const std::string& path)
{
    // RTLD_NOLOAD yields a handle only when the library is already loaded, so this never loads a
    // copy by itself. The dlclose below merely gives back the extra reference, and the returned
    // control stays valid only while someone else keeps the library loaded.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) throw std::runtime_error(path + " not loaded");
    auto entry = reinterpret_cast<fakesdrplay::controlEntry>(dlsym(h, fakesdrplay::controlEntryName));
    dlclose(h);
    return *entry();
}

TEST(SdrplayExports, DiscoverThenStreamFromTheReportedDevice)
{
    const std::string installed = std::string(VC_FAKE_SDRPLAY_ROOT) + "/v315";
    setenv("VC_SDRPLAY_API_DIR", installed.c_str(), 1);
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / "vc-sdrplay-exports-XXXXXX").string();
    // mkdtemp replaces the X's inside pattern itself, which is why pattern is a non-const string.
    const std::string settings = mkdtemp(pattern.data());
    vc::test::initEngineOnce("sdrplay_exports");
    objectHandle* wireless = Wireless_create();
    Wireless_Init(wireless, settings.c_str());
    ASSERT_TRUE(vc::test::settle(wireless));

    // Opened ahead, so the controller's load (the first) finds the devices set.
    void* library = dlopen((installed + "/libsdrplay_api.so.3").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    fakeAt(installed + "/libsdrplay_api.so.3").setDevices({{"ABC123", SDRPLAY_RSP1A_ID}});
    objectHandle* controller = SDRPlayController_create();
    ASSERT_NE(controller, nullptr);
    SDRPlayController_bindnewRadio(controller, &onNewRadio);
    SDRPlayController_Discover(controller);
    ASSERT_TRUE(vc::test::pumpUntil([] {
        std::lock_guard guard(lock);
        return !radios.empty();
    }));
    {
        // The guard has its own block because onNewRadio takes the same non-recursive mutex, so it
        // must not be held while notices are pumped.
        std::lock_guard guard(lock);
        EXPECT_EQ(radios, std::vector<std::string>{"ABC123-RSP1A"});
    }

    objectHandle* radio = SDRPlayRadio_create();
    ASSERT_NE(radio, nullptr);
    // The radio must exist by now, since fakeAt throws if this copy is not loaded. The path lies
    // under the settings folder given to Wireless_Init.
    fakesdrplay::control& device = fakeAt(settings + "/sdrplay/verx86_3.15/sdrplay_api_i2.so");
    device.setDevices({{"ABC123", SDRPLAY_RSP1A_ID}});
    SDRPlayRadio_bindmaxRxRFGain(radio, &onMaxGain);
    SDRPlayRadio_bindadcPeak(radio, &onPeak);
    SDRPlayRadio_setSerialNo(radio, "ABC123");
    SDRPlayRadio_setModel(radio, "RSP1A");
    Radio_setSampleRate(radio, 2000000);
    Radio_start(radio);
    ASSERT_TRUE(vc::test::settle(radio));
    EXPECT_EQ(maxGain.load(), 9);
    ASSERT_TRUE(device.streaming());
    device.push(0, std::vector<short>(402000, 0), std::vector<short>(402000, 8092));
    device.waitDelivered();
    // 8092 / 16184 is exactly 0.5, which a double holds without rounding, so comparing with ==
    // works.
    ASSERT_TRUE(vc::test::pumpUntil([] { return peak.load() == 8092 / 16184.0; }));
    Radio_stop(radio);
    ASSERT_TRUE(vc::test::settle(radio));
    EXPECT_FALSE(device.streaming());

    // Both gone before the test ends: neither may close its library while
    // the process exits.
    asyncObject_bindDeleted(radio, &onDeleted);
    asyncObject_bindDeleted(controller, &onDeleted);
    SDRPlayRadio_release(radio);
    SDRPlayController_release(controller);
    ASSERT_TRUE(vc::test::pumpUntil([] { return deleted.load() == 2; }));
    asyncObject_release(wireless);
    // This reference kept the installed library, and the devices set in it, loaded until the
    // controller was gone.
    dlclose(library);
    std::error_code ignored;
    std::filesystem::remove_all(settings, ignored);
}

} // namespace
