// Discovery of both families over their fakes and over the linked libraries.
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_airspy_libraries.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "radios/airspy/airspy_controller.h"
#include "radios/airspy/airspyhf_controller.h"
#include "support/log_capture.h"

namespace vc {
namespace {

using strings = std::vector<std::string>;

// The bound callback is a plain function with no context argument, so what it hears goes into a
// global list. It may run on another thread than the test's, so each access to the list takes this
// lock.
std::mutex reportedLock;
strings reported;
void onNewRadio(const char* text)
{
    std::lock_guard guard(reportedLock);
    reported.emplace_back(text);
}

// One family: its fake, a controller over a table and the words it uses.
struct family {
    // One row of the test's parameter table. The fields belong together: discover and event cast
    // the controller down to the type that the same row's make built, so a row that mixed families
    // would cast to the wrong class.
    const char* name;
    test::fakeLibrary& (*fake)();
    std::shared_ptr<Controller> (*make)(std::shared_ptr<syncTask>, bool linked);
    void (*discover)(Controller&);
    asyncEvent<std::string>& (*event)(Controller&);
    const char* descriptor;
    const char* log;
};

// The caller names C and Api is deduced, so one body serves both controllers although their tables
// are unrelated types.
template <class C, class Api>
std::shared_ptr<Controller> makeOver(std::shared_ptr<syncTask> strand, const Api& api)
{
    return std::make_shared<C>(std::move(strand), api);
}

const AirspyApi& airspyFakes()
{
    // A function-local static is built on first use and lives until the program ends, so the
    // reference stays valid for a controller however long it lives.
    static const AirspyApi t = test::fakeAirspyApi();
    return t;
}
const AirspyHfApi& airspyHfFakes()
{
    static const AirspyHfApi t = test::fakeAirspyHfApi();
    return t;
}
const AirspyApi& airspyLinked()
{
    // Built only when a test asks for the linked library; the tests over the fakes never get here.
    static const AirspyApi t = AirspyApi::linked();
    return t;
}
const AirspyHfApi& airspyHfLinked()
{
    static const AirspyHfApi t = AirspyHfApi::linked();
    return t;
}

// The lambdas capture nothing, which is what lets them convert to the plain function pointers of
// the struct. The name and the log word differ in case: reports begin with "Airspy", log lines
// with "airspy".
const family families[] = {
    {"Airspy", &test::fakeAirspy,
     [](std::shared_ptr<syncTask> s, bool linked) {
         return makeOver<AirspyController>(std::move(s), linked ? airspyLinked() : airspyFakes());
     },
     [](Controller& c) { static_cast<AirspyController&>(c).Discover(); },
     [](Controller& c) -> asyncEvent<std::string>& { return static_cast<AirspyController&>(c).newRadio; }, "Airspy",
     "airspy"},
    {"AirspyHF", &test::fakeAirspyHf,
     [](std::shared_ptr<syncTask> s, bool linked) {
         return makeOver<AirspyHFController>(std::move(s), linked ? airspyHfLinked() : airspyHfFakes());
     },
     [](Controller& c) { static_cast<AirspyHFController&>(c).Discover(); },
     [](Controller& c) -> asyncEvent<std::string>& { return static_cast<AirspyHFController&>(c).newRadio; },
     "AirspyHF", "airspyhf"},
};

struct Discovery : ::testing::TestWithParam<family> {
    sothreadPool pool{1};
    test::LogCapture log;

    Discovery()
    {
        // The fake and the reported list both outlive a test, so they are emptied here or devices
        // and serials of an earlier test would show up in this one.
        GetParam().fake().reset();
        std::lock_guard guard(reportedLock);
        reported.clear();
    }
    ~Discovery() override { GetParam().fake().reset(); }

    std::shared_ptr<Controller> controller(bool bind = true, bool linked = false)
    {
        auto c = GetParam().make(std::make_shared<syncTask>(&pool), linked);
        if (bind) GetParam().event(*c).bind(&onNewRadio, c.get());
        return c;
    }
    // Runs one discovery and returns just what it reported. The updates are run before the list is
    // read, so that queued callbacks have arrived, and the swap leaves the list empty: a second
    // run over three devices gives 3, not 6.
    strings discover(Controller& c)
    {
        GetParam().discover(c);
        pool.runUpdates();
        std::lock_guard guard(reportedLock);
        strings got;
        got.swap(reported);
        return got;
    }
    std::string line(const std::string& rest) const { return std::string(GetParam().log) + rest; }
    // The text a controller is expected to send: serial 4660 gives "Airspy~4660" or
    // "AirspyHF~4660".
    std::string descriptor(std::uint64_t serial) const
    {
        return std::string(GetParam().descriptor) + "~" + std::to_string(serial);
    }
};

TEST_P(Discovery, ReportsEverySerialInDecimalWithItsLines)
{
    // The largest 64-bit serial catches a signed conversion, which would print -1 instead of
    // 18446744073709551615.
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    for (std::uint64_t serial : {std::uint64_t{4660}, top, std::uint64_t{42}}) GetParam().fake().addDevice({serial, {}});
    auto c = controller();
    EXPECT_EQ(discover(*c), (strings{descriptor(4660), descriptor(top), descriptor(42)}));
    // Taking off the family word and the one "~" leaves the digits alone.
    EXPECT_EQ(descriptor(top).size() - std::string(GetParam().descriptor).size() - 1, 20u) << "twenty digits";
    EXPECT_EQ(log.lines(), (strings{line(" discover"), line(" found 4660"), line(" found 18446744073709551615"),
                                    line(" found 42"), line(" discover done")}));
    // Every run reports every device again; the library was given room for 16.
    EXPECT_EQ(discover(*c).size(), 3u);
    EXPECT_EQ(GetParam().fake().count("list 16"), 2);
}

TEST_P(Discovery, AtMostSixteenOfMoreDevices)
{
    // Four devices more than the list has room for: 17 to 20 go unreported, and the last one
    // reported is 16, so it is the first sixteen that are kept.
    for (std::uint64_t serial = 1; serial <= 20; ++serial) GetParam().fake().addDevice({serial, {}});
    auto c = controller();
    const strings got = discover(*c);
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(got.back(), descriptor(16));
}

TEST_P(Discovery, ListFailureIsLoggedAndSendsNothing)
{
    // With a device present, an empty result can only come from the failed list call.
    GetParam().fake().addDevice({7, {}});
    GetParam().fake().failList(-1);
    auto c = controller();
    EXPECT_TRUE(discover(*c).empty());
    EXPECT_EQ(log.count(std::string(GetParam().log) + "_list_devices fail -1"), 1);
    // The closing line is written after a failure too.
    EXPECT_EQ(log.count(line(" discover done")), 1);
}

TEST_P(Discovery, UnboundSendsNothingAndALaterBindGetsNothingOfIt)
{
    GetParam().fake().addDevice({7, {}});
    auto c = controller(false);
    EXPECT_TRUE(discover(*c).empty());
    GetParam().event(*c).bind(&onNewRadio, c.get());
    pool.runUpdates();
    // The list is read directly here, since discover() would start a second discovery and report
    // the device to the callback now bound.
    std::lock_guard guard(reportedLock);
    EXPECT_TRUE(reported.empty());
}

// No hardware here: the linked library lists no device.
TEST_P(Discovery, TheLinkedLibraryListsNoDeviceHere)
{
    auto c = controller(true, true);
    EXPECT_TRUE(discover(*c).empty());
    EXPECT_EQ(log.lines(), (strings{line(" discover"), line(" discover done")}));
}

// The suffix becomes part of the test's name, so each family's name must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Families, Discovery, ::testing::ValuesIn(families),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vc
