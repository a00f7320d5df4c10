// SDRPlayRadio's life: many starts and stops, and a radio dropped while it
// streams, which stops the device before the API goes.
#include "sdrplay_radio_fixture.h"

namespace vc::test {
namespace {

using SdrplayLifecycle = SdrplayRadioFixture;

TEST_F(SdrplayLifecycle, AHundredStartsAndStopsLeaveNothingBehind)
{
    make();
    set(radio->Model, std::string("RSP1A"));
    lib().freeRun(true, 1000, 256, 0.1);
    for (int cycle = 0; cycle < 100; ++cycle) {
        start();
        ASSERT_TRUE(lib().streaming()) << cycle;
        stop();
        ASSERT_FALSE(lib().streaming()) << cycle;
    }
    EXPECT_EQ(lib().claimed(), 0);
    EXPECT_EQ(lib().lockDepth(), 0);
    EXPECT_EQ(lib().callbacksAfterUninit(), 0);
    int inits = 0;
    for (const auto& name : lib().callNames()) inits += name == "Init" ? 1 : 0;
    EXPECT_EQ(inits, 100);
}

TEST_F(SdrplayLifecycle, ARadioDroppedWhileStreamingStopsBeforeItCloses)
{
    make();
    lib().freeRun(true, 1000, 256, 0.1);
    start();
    ASSERT_TRUE(eventually([&] { return lib().samplesDelivered() > 10000; }));
    // Held once more, so that its control block outlives the radio's close.
    fakesdrplay::control& f = lib();
    void* keep = dlopen(sdrplayInstallPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(keep, nullptr);
    ::testing::internal::CaptureStdout();
    std::weak_ptr<SDRPlayRadio> weak = radio;
    drop();
    ASSERT_TRUE(eventually([&] { return weak.expired(); }));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "closing sdrplay\r\n");
    EXPECT_FALSE(f.streaming());
    EXPECT_EQ(f.claimed(), 0);
    EXPECT_EQ(f.callbacksAfterUninit(), 0);
    const auto names = f.callNames();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
              (std::vector<std::string>{"Uninit", "ReleaseDevice", "Close"}));
    dlclose(keep);
}

} // namespace
} // namespace vc::test
