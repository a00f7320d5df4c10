/*
 * Runs discovery over the fake library, a name that does not exist, Debian's own library and a
 * fake without the bias-tee entries, and checks the reported names and the log. The discovery
 * tests go through discover(), which binds newRadio to a plain function that appends to a global
 * list, then runs the pool's updates and takes the list. The fixture's constructor resets the fake
 * and empties that list, so no test sees another's dongles or reports.
 */
#include "radios/rtl/rtl_controller.h"

#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "rtl_fixture.h"
#include "support/log_capture.h"

namespace vc {
namespace {

using strings = std::vector<std::string>;

// A name with a slash is opened as a path, without the LD_LIBRARY_PATH search that would find the
// fake first.
constexpr const char* debiansLibrary = "/usr/lib/x86_64-linux-gnu/librtlsdr.so.0";

std::mutex reportedLock;
strings reported;
void onNewRadio(const char* text)
{
    std::lock_guard guard(reportedLock);
    reported.emplace_back(text);
}

struct RtlControllerTest : ::testing::Test {
    RtlControllerTest()
    {
        test::resetFakeRtl();
        std::lock_guard guard(reportedLock);
        reported.clear();
    }
    strings discover(RtlSdrApi& api = RtlSdrApi::instance())
    {
        auto c = std::make_shared<RTLController>(std::make_shared<syncTask>(&pool), api);
        c->newRadio.bind(&onNewRadio, c.get());
        c->Discover();
        pool.runUpdates();
        std::lock_guard guard(reportedLock);
        strings got;
        // The swap leaves the global list empty, so a second discover() in the same test returns
        // only its own reports.
        got.swap(reported);
        return got;
    }

    // Without the loader's own reason, a debug line.
    strings infoLines() const
    {
        strings out;
        for (const std::string& l : log.lines())
            if (l.rfind("rtlsdr loader: ", 0) != 0) out.push_back(l);
        return out;
    }

    sothreadPool pool{1};
    test::LogCapture log;
};

TEST_F(RtlControllerTest, ReportsReadableDonglesInTheLibrarysOrder)
{
    EXPECT_EQ(discover(), (strings{"RTL~A", "RTL~B"}));
    EXPECT_EQ(log.count("rtl discovered A"), 1);
    EXPECT_EQ(log.count("rtl discovered B"), 1);
    EXPECT_EQ(log.count("rtl discovered busy"), 0);
    // The list is made afresh each time.
    {
        // The inner block releases the lock before the next discover(), whose calls into the fake
        // take the same lock and would otherwise wait for ever.
        test::FakeRtlLock guard(test::fakeRtl());
        test::fakeRtl().dongleCount = 1;
    }
    EXPECT_EQ(discover(), (strings{"RTL~A"}));
}

TEST_F(RtlControllerTest, MissingLibraryReportsNothingAndIsTriedAgain)
{
    RtlSdrApi api("libvcNoRtlSdr.so.0");
    EXPECT_TRUE(discover(api).empty());
    EXPECT_EQ(infoLines(), (strings{"rtl discover", "rtlsdr failed to load dll libvcNoRtlSdr.so.0", "no rtl dll",
                                     "rtl discover done"}));
    EXPECT_TRUE(discover(api).empty());
    // Two failures in the log for one api object show that a failed load is not remembered.
    EXPECT_EQ(log.count("rtlsdr failed to load dll libvcNoRtlSdr.so.0"), 2);
}

TEST_F(RtlControllerTest, DebiansLibraryResolvesEveryEntryAndSeesNoDongle)
{
    if (access(debiansLibrary, R_OK) != 0) GTEST_SKIP() << "librtlsdr0 is not installed";
    RtlSdrApi api(debiansLibrary);
    // Holds only on a machine with no dongle attached.
    EXPECT_TRUE(discover(api).empty());
    EXPECT_EQ(api.resolvedEntries(), RtlSdrApi::entryCount);
    EXPECT_EQ(infoLines(), (strings{"rtl discover", std::string("rtlsdr loaded dll ") + debiansLibrary, "rtl discover done"}));
}

TEST_F(RtlControllerTest, LibraryWithoutBiasTeeLoadsTheRest)
{
    RtlSdrApi api(VC_FAKE_RTL_NOBIAS);
    EXPECT_EQ(discover(api), (strings{"RTL~A", "RTL~B"}));
    EXPECT_EQ(api.resolvedEntries(), RtlSdrApi::entryCount - 2);
    EXPECT_EQ(api.set_bias_tee, nullptr);
    EXPECT_EQ(api.set_bias_tee_gpio, nullptr);
    EXPECT_NE(api.cancel_async, nullptr);
    // Each count is 1 although the first text is also the beginning of the second, so count
    // compares whole lines.
    EXPECT_EQ(log.count("failed to load rtlsdr_set_bias_tee"), 1);
    EXPECT_EQ(log.count("failed to load rtlsdr_set_bias_tee_gpio"), 1);
}

// Uses an api object of its own, not the shared instance, so the first load happens inside the
// race. All four callers must see success, yet the log may show one load.
TEST_F(RtlControllerTest, FirstLoadsThatRaceLoadOnce)
{
    RtlSdrApi api(VC_FAKE_RTL_NOBIAS);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { EXPECT_TRUE(api.load()); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(log.count(std::string("rtlsdr loaded dll ") + VC_FAKE_RTL_NOBIAS), 1);
    EXPECT_EQ(log.count("failed to load rtlsdr_set_bias_tee"), 1);
}

} // namespace
} // namespace vc
