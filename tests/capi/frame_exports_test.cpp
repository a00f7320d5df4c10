// The frame's exports driven as a front end drives them, after one `init`.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "velkocore.h"

namespace {

// Creates bare async objects through the C interface and checks when their Echo and Deleted
// callbacks arrive. The callbacks append to two global lists, which a test clears before the calls
// it checks. Notices are delivered by getUpdates on the test's own thread, so each test must pump
// before it can expect anything in the lists.
std::vector<int> echoes;
std::vector<int> deleted;
void onEcho(int32_t v) { echoes.push_back(v); }
void onDeleted(int32_t v) { deleted.push_back(v); }

struct Engine : ::testing::Environment {
    void SetUp() override
    {
        const std::string log = ::testing::TempDir() + "vc-frame-exports.log";
        // Starts each run with a new log, not one added to by an earlier run.
        std::remove(log.c_str());
        init(log.c_str(), 1);
    }
};
const auto* engine = ::testing::AddGlobalTestEnvironment(new Engine);

// Pumps until `done` holds or two seconds pass.
template <class Pred>
bool pumpUntil(Pred done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        getUpdates();
    }
    // Asks once more, so a condition met by the very last pump still counts as success.
    return done();
}

TEST(FrameExports, PingIsAnsweredOnceByEcho)
{
    echoes.clear();
    objectHandle* object = asyncObject_create();
    asyncObject_bindEcho(object, onEcho);
    asyncObject_Ping(object, 7);
    EXPECT_TRUE(pumpUntil([] { return !echoes.empty(); }));
    // The wait above ends at the first echo; this pause and one more pump give a second, unwanted
    // echo the chance to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    getUpdates();
    EXPECT_EQ(echoes, std::vector<int>{7});
    asyncObject_release(object);
}

TEST(FrameExports, DeletedArrivesAtTheNextPumpAfterTheLastRelease)
{
    deleted.clear();
    objectHandle* object = asyncObject_create();
    asyncObject_bindDeleted(object, onDeleted);
    asyncObject_release(object);
    EXPECT_TRUE(deleted.empty()) << "Deleted runs in a pump, not in the release";
    // A single pump without waiting: the release must already have queued the notice when it
    // returns.
    getUpdates();
    EXPECT_EQ(deleted, std::vector<int>{1});
}

TEST(FrameExports, AnObjectReleasedWithAPingPendingEchoesThenDies)
{
    echoes.clear();
    deleted.clear();
    objectHandle* object = asyncObject_create();
    asyncObject_bindEcho(object, onEcho);
    asyncObject_bindDeleted(object, onDeleted);
    asyncObject_Ping(object, 3);
    asyncObject_release(object);
    // Waits for Deleted and not for the echo. Finding the echo as well shows that the pending ping
    // kept the object alive after its last handle was released.
    EXPECT_TRUE(pumpUntil([] { return !deleted.empty(); }));
    EXPECT_EQ(echoes, std::vector<int>{3});
    EXPECT_EQ(deleted, std::vector<int>{1});
}

TEST(FrameExports, NullHandlesAndUnboundCallbacksAreHarmless)
{
    asyncObject_Ping(nullptr, 1);
    asyncObject_bindEcho(nullptr, onEcho);
    asyncObject_release(nullptr);
    objectHandle* object = asyncObject_create();
    asyncObject_bindEcho(object, onEcho);
    asyncObject_bindEcho(object, nullptr); // unbinding
    echoes.clear();
    asyncObject_Ping(object, 5);
    // Silence gives nothing to wait for, so a fixed pause lets the ping run before both queues are
    // pumped.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    getUpdates();
    getRenderUpdates();
    EXPECT_TRUE(echoes.empty());
    asyncObject_release(object);
}

} // namespace
