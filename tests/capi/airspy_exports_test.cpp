// The Airspy and Airspy HF+ controllers and radios through their exports, over
// the fakes swapped into the process-wide tables: Discover reports the device,
// the radio probes what was reported, streams it between start and stop, and
// a release leaves no device open.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_airspy_libraries.h"
#include "frontend_driver.h"

namespace {

// The tests drive the exported controllers and radios against fake devices, while plain callbacks
// record the engine's reports in the globals declared here. The fixture puts the fakes in place
// before a test; afterwards it empties them, expects no recorded violations and restores the
// linked tables. Results arrive later than the calls that ask for them, so a test polls with
// pumpUntil for one report before it takes the step that depends on it. The fixture clears only
// the list of radios: rate and deleted carry over from one test to the next.
std::mutex lock;
std::vector<std::string> radios;
void onNewRadio(const char* text)
{
    std::lock_guard guard(lock);
    radios.emplace_back(text);
}
std::atomic<int> rate{0};
void onRate(int32_t v) { rate.store(v); }
std::atomic<int> deleted{0};
void onDeleted(int32_t v) { deleted += v; }

struct AirspyExports : ::testing::Test {
    AirspyExports()
    {
        vc::test::initEngineOnce("airspy_exports");
        vc::AirspyApi::instance() = vc::test::fakeAirspyApi();
        vc::AirspyHfApi::instance() = vc::test::fakeAirspyHfApi();
        vc::test::fakeAirspy().reset();
        vc::test::fakeAirspyHf().reset();
        // Discards what was recorded up to here, the resets included, so the destructor's check
        // covers this test alone.
        vc::test::fakeAirspy().takeViolations();
        vc::test::fakeAirspyHf().takeViolations();
        std::lock_guard guard(lock);
        radios.clear();
    }
    ~AirspyExports() override
    {
        vc::test::fakeAirspy().reset();
        vc::test::fakeAirspyHf().reset();
        EXPECT_TRUE(vc::test::fakeAirspy().takeViolations().empty());
        EXPECT_TRUE(vc::test::fakeAirspyHf().takeViolations().empty());
        // The tables are process-wide, so without this the fakes would stay in use after the test.
        vc::AirspyApi::instance() = vc::AirspyApi::linked();
        vc::AirspyHfApi::instance() = vc::AirspyHfApi::linked();
    }
    // Gives a copy made under the lock, or an empty string before the first report, so it can be
    // polled from the start.
    static std::string reported()
    {
        std::lock_guard guard(lock);
        return radios.empty() ? std::string() : radios.back();
    }
};

TEST_F(AirspyExports, DiscoverProbeStreamAndRelease)
{
    vc::test::fakeAirspy().addDevice({4660, {10000000, 2500000}});
    vc::test::fakeAirspy().setFreeRunning();
    objectHandle* controller = AirspyController_create();
    ASSERT_NE(controller, nullptr);
    AirspyController_bindnewRadio(controller, &onNewRadio);
    AirspyController_Discover(controller);
    ASSERT_TRUE(vc::test::pumpUntil([] { return reported() == "Airspy~4660"; }));

    objectHandle* radio = AirspyRadio_create();
    ASSERT_NE(radio, nullptr);
    Radio_bindSampleRate(radio, &onRate);
    asyncObject_bindDeleted(radio, &onDeleted);
    AirspyRadio_setSerial(radio, 4660);
    // 10000000 is the first rate listed for the fake device, and it must arrive before Radio_start
    // is called.
    ASSERT_TRUE(vc::test::pumpUntil([] { return rate.load() == 10000000; }));
    AirspyRadio_setrxGain(radio, -1);
    Radio_start(radio);
    ASSERT_TRUE(vc::test::settle(radio));
    ASSERT_TRUE(vc::test::fakeAirspy().waitCalls(3));
    // The gain of -1 set above must reach the device as 0, and exactly once.
    EXPECT_EQ(vc::test::fakeAirspy().count("4660 set_linearity_gain 0"), 1);
    Radio_stop(radio);
    AirspyRadio_release(radio);
    ASSERT_TRUE(vc::test::pumpUntil([] { return deleted.load() == 1; }));
    EXPECT_EQ(vc::test::fakeAirspy().openHandles(), 0);
    EXPECT_EQ(vc::test::fakeAirspy().liveThreads(), 0);
    AirspyController_release(controller);
}

TEST_F(AirspyExports, HfDiscoverProbeAndAReleaseWhileStreamingClosesTheDevice)
{
    vc::test::fakeAirspyHf().addDevice({42, {912000, 768000}});
    vc::test::fakeAirspyHf().setFreeRunning();
    objectHandle* controller = AirspyHFController_create();
    ASSERT_NE(controller, nullptr);
    AirspyHFController_bindnewRadio(controller, &onNewRadio);
    AirspyHFController_Discover(controller);
    ASSERT_TRUE(vc::test::pumpUntil([] { return reported() == "AirspyHF~42"; }));

    objectHandle* radio = AirspyHFRadio_create();
    ASSERT_NE(radio, nullptr);
    Radio_bindSampleRate(radio, &onRate);
    asyncObject_bindDeleted(radio, &onDeleted);
    AirspyHFRadio_setSerial(radio, 42);
    // The other test waits for 10000000, so a rate left over from it cannot end this wait early.
    ASSERT_TRUE(vc::test::pumpUntil([] { return rate.load() == 912000; }));
    Radio_start(radio);
    ASSERT_TRUE(vc::test::settle(radio));
    ASSERT_TRUE(vc::test::fakeAirspyHf().waitCalls(3));
    // The counter is not reset between tests, so the wait below looks for one more than its
    // present value.
    const int before = deleted.load();
    // There is no Radio_stop before this, so the release alone has to end the streaming.
    AirspyHFRadio_release(radio);
    ASSERT_TRUE(vc::test::pumpUntil([&] { return deleted.load() == before + 1; }));
    EXPECT_EQ(vc::test::fakeAirspyHf().openHandles(), 0) << "the destructor closes the streaming device";
    EXPECT_EQ(vc::test::fakeAirspyHf().liveThreads(), 0);
    AirspyHFController_release(controller);
}

} // namespace
