// SDRPlayController.Discover over the test library: descriptors, the model
// suffixes, the six-record array, the API lock, and a missing API retried.
#include "radios/sdrplay/sdrplay_controller.h"

#include "frame/objects/sync_task.h"
#include "sdrplay_fixture.h"

namespace vc::test {
namespace {

// Runs a controller on the global strand and collects the texts of its newRadio notices in
// sdrplayTexts::got. That list is static, so it is emptied in SetUp and again before each
// discover(), which makes every result the outcome of one run.
struct SdrplayController : SdrplayFixture {
    std::shared_ptr<SDRPlayController> controller;
    void SetUp() override
    {
        SdrplayFixture::SetUp();
        sdrplayTexts::got.clear();
        controller = std::make_shared<SDRPlayController>(globalStrand());
        controller->newRadio.bind(&sdrplayTexts::on, controller.get());
    }
    void TearDown() override
    {
        // Queued work may still hold the controller after the test lets go of it. Waiting until it
        // is gone keeps it from running on while the base fixture drops the Wireless and removes
        // the scratch folder.
        std::weak_ptr<SDRPlayController> gone = controller;
        controller.reset();
        ASSERT_TRUE(eventually([&] { return gone.expired(); }));
    }
    // Discover, then every notice it queued.
    std::vector<std::string> discover()
    {
        sdrplayTexts::got.clear();
        controller->Discover();
        // An empty task on the controller's strand returns only after the work Discover queued
        // ahead of it. The notices are queued by then, and runUpdates delivers them on this
        // thread.
        onStrandOf(*controller, [] {});
        enginePool()->runUpdates();
        return sdrplayTexts::got;
    }
};

TEST_F(SdrplayController, ReportsSerialAndModelSuffixAndUnlocks)
{
    useVariant("v315");
    makeWireless();
    preloadedLibrary lib(variantLibrary("v315"));
    lib->setDevices({{"1234567890", SDRPLAY_RSP1A_ID},
                     {"duo1", SDRPLAY_RSPduo_ID, sdrplay_api_RspDuoMode_Single_Tuner | sdrplay_api_RspDuoMode_Master},
                     {"five", 5},
                     {"rsp1", SDRPLAY_RSP1_ID},
                     {"rsp2", SDRPLAY_RSP2_ID},
                     {"dx", SDRPLAY_RSPdx_ID}});
    // The order is that of the device list. Hardware version 5 matches no known model, so "five"
    // is reported without a suffix.
    EXPECT_EQ(discover(), (std::vector<std::string>{"1234567890-RSP1A", "duo1-RSPduo", "five", "rsp1-RSP1", "rsp2-RSP2",
                                                    "dx-RSPdx"}));
    EXPECT_EQ(log.count("sdrplay found hwVer 255 1234567890-RSP1A"), 1);
    EXPECT_EQ(log.count("sdrplay found hwVer 5 five"), 1);
    EXPECT_EQ(log.count("sdrplay discover started"), 1);
    EXPECT_EQ(log.count("sdrplay discover done"), 1);
    // Open and ApiVersion come from the load that the first discover triggers. The listing itself
    // is held between lock and unlock.
    EXPECT_EQ(lib->callNames(), (std::vector<std::string>{"Open", "ApiVersion", "LockDeviceApi", "GetDevices",
                                                          "UnlockDeviceApi"}));
    EXPECT_EQ(lib->lockDepth(), 0);

    // A second run reports them all again, over the same load.
    lib->setDevices({{"b1", SDRPLAY_RSP1B_ID}, {"r2", SDRPLAY_RSPdxR2_ID}});
    EXPECT_EQ(discover(), (std::vector<std::string>{"b1-RSP1B", "r2-RSPdxR2"}));
    EXPECT_EQ(sdrplayLoadsDrawn(), 1);
}

TEST_F(SdrplayController, EightDevicesGiveTheFirstSix)
{
    useVariant("v315");
    makeWireless();
    preloadedLibrary lib(variantLibrary("v315"));
    std::vector<fakesdrplay::device> eight;
    // Serials run from S0 to S7. The array takes six records, so S6 and S7 are not reported.
    for (int i = 0; i < 8; ++i) eight.push_back({std::string(1, 'S') + static_cast<char>('0' + i), SDRPLAY_RSP2_ID});
    lib->setDevices(eight);
    EXPECT_EQ(discover(), (std::vector<std::string>{"S0-RSP2", "S1-RSP2", "S2-RSP2", "S3-RSP2", "S4-RSP2", "S5-RSP2"}));
}

TEST_F(SdrplayController, ASerialFillingItsFieldIsReadWithinIt)
{
    useVariant("v315");
    makeWireless();
    preloadedLibrary lib(variantLibrary("v315"));
    // With 64 characters the serial leaves no room for a terminating zero, so reading must stop at
    // the field's end and not run into the next member.
    const std::string full(64, 'x');
    lib->setDevices({{full, SDRPLAY_RSPdx_ID}});
    EXPECT_EQ(discover(), (std::vector<std::string>{full + "-RSPdx"}));
}

TEST_F(SdrplayController, AListingErrorIsLoggedAndTheLockReleased)
{
    useVariant("v315");
    makeWireless();
    preloadedLibrary lib(variantLibrary("v315"));
    lib->setDevices({{"A", SDRPLAY_RSP1A_ID}});
    lib->fail("GetDevices", sdrplay_api_HwError);
    EXPECT_TRUE(discover().empty());
    EXPECT_EQ(log.count("sdrplay_api_GetDevices sdrplay_api_HwError"), 1);
    EXPECT_EQ(log.count("sdrplay discover done"), 1);
    EXPECT_EQ(lib->lockDepth(), 0);
    // The unlock must follow even a failed listing, or the API would stay locked for its other
    // users.
    EXPECT_EQ(lib->callNames().back(), "UnlockDeviceApi");
}

TEST_F(SdrplayController, WithoutTheApiEveryDiscoverTriesAgainWithANewNumber)
{
    useFolder((scratch / "nowhere").string());
    makeWireless();
    for (int run = 1; run <= 3; ++run) {
        EXPECT_TRUE(discover().empty());
        // A failed load uses up its number too, so the count rises with each run.
        EXPECT_EQ(sdrplayLoadsDrawn(), run);
        EXPECT_FALSE(controller->api().loaded());
    }
    // Only load 1 looks for the install folder, so three failed runs log this once.
    EXPECT_EQ(log.count("sdrplay registry key not found"), 1);
    // Without a loaded API, Discover ends before it logs its start.
    EXPECT_EQ(log.count("sdrplay discover started"), 0);
}

} // namespace
} // namespace vc::test
