#include "frame/runtime/thread_pool.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/objects/async_object.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/dump_file.h"
#include "support/log_capture.h"

namespace vc {
namespace {

TEST(ThreadPool, WorkerCountIsTheHardwareCountCappedAtTwenty)
{
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_EQ(sothreadPool::defaultWorkerCount(), std::min(hw, 20u));
    sothreadPool pool(32);
    EXPECT_EQ(pool.workerCount(), 20u);
}

TEST(ThreadPool, AWorkerThatCannotStartWindsDownTheOthersAndWritesItsDump)
{
    const std::string path = ::testing::TempDir() + "vc-pool-dump.txt";
    const std::string before = dumpPath();
    setDumpPath(path);
    int started = 0;
    auto starter = [&started](std::function<void()> body) {
        if (started == 3) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        ++started;
        return std::thread(std::move(body));
    };
    EXPECT_THROW(sothreadPool(8, starter), std::system_error); // the three started are joined
    setDumpPath(before);
    std::ifstream dump(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(dump)), {}), "sothreadpool ??");
}

// Each object is held only by an item waiting on its own strand, as a
// transceiver is by the task it queued for itself: when the pool stops before
// that item runs, only the pool can let it go.
TEST(ThreadPool, StoppingReleasesTheWorkItWillNotRun)
{
    auto pool = std::make_unique<sothreadPool>(1);
    std::promise<void> gate;
    std::atomic<bool> holding{false};
    const auto busy = std::make_shared<asyncObject>(std::make_shared<syncTask>(pool.get()));
    busy->queueSeq(setItem(
        [&holding, opened = gate.get_future().share()] {
            holding.store(true);
            opened.wait();
        },
        "test.hold"));
    while (!holding.load()) std::this_thread::yield();

    std::vector<std::weak_ptr<asyncObject>> watched;
    for (int i = 0; i < 8; ++i) {
        auto object = std::make_shared<asyncObject>(std::make_shared<syncTask>(pool.get()));
        object->queueSeq(setItem([object] {}, "test.self"));
        object->queueSetItem(setItem([object] {}, "test.self.set"));
        watched.push_back(object);
    }
    // The only worker is let go while the pool stops, so the items above are
    // still queued then. Should the stop come late, they run instead, and the
    // objects go all the same.
    std::thread release([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.set_value();
    });
    pool.reset();
    release.join();
    for (const auto& w : watched) EXPECT_TRUE(w.expired());
}

struct Pumps : ::testing::Test {
    sothreadPool pool{1};
    test::LogCapture log;
};

TEST_F(Pumps, AThrowingNoticeIsLoggedAndTheOnesBehindItStillRun)
{
    int ran = 0;
    pool.queueUpdate(asTask([] { throw std::runtime_error("x"); }, nullptr));
    pool.queueUpdate(asTask([&] { ++ran; }, nullptr));
    pool.queueUpdate(asTask([] { throw 1; }, nullptr));
    pool.queueUpdate(asTask({}, nullptr));
    pool.queueUpdate(asTask([&] { ++ran; }, nullptr));
    pool.runUpdates();
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(log.count("getUpdates x"), 1);
    EXPECT_EQ(log.count("getUpdates"), 1);
    EXPECT_EQ(log.count("getUpdates bad_function_call"), 1);
    pool.runUpdates(); // empty: returns at once
    EXPECT_EQ(ran, 2);
}

TEST_F(Pumps, QueueCapacitiesPerProducerThread)
{
    int ran = 0;
    for (int i = 0; i < 65536; ++i) ASSERT_TRUE(pool.queueUpdate(asTask([&] { ++ran; }, nullptr)));
    EXPECT_FALSE(pool.queueUpdate(asTask([&] { ++ran; }, nullptr)));
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(pool.queueRenderUpdate(asTask([&] { ++ran; }, nullptr)));
    EXPECT_FALSE(pool.queueRenderUpdate(asTask([&] { ++ran; }, nullptr)));
    pool.runUpdates();
    pool.runRenderUpdates();
    EXPECT_EQ(ran, 65536 + 64);
    EXPECT_TRUE(log.lines().empty()) << "the pool itself logs nothing; the strand's sender does";
}

// Through a strand, as the engine's objects send notices: a full update ring
// drops the notice with its log line, a full render ring drops it silently.
TEST_F(Pumps, AStrandsNoticeThatFindsItsRingFullIsDropped)
{
    syncTask strand(&pool);
    int ran = 0;
    for (int i = 0; i < 65536; ++i) ASSERT_TRUE(strand.queueUpdate(asTask([&] { ++ran; }, nullptr)));
    EXPECT_FALSE(strand.queueUpdate(asTask([&] { ++ran; }, nullptr)));
    EXPECT_EQ(log.count("Can't queue property"), 1);
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(strand.queueRenderUpdate(asTask([&] { ++ran; }, nullptr)));
    EXPECT_FALSE(strand.queueRenderUpdate(asTask([&] { ++ran; }, nullptr)));
    EXPECT_EQ(log.lines().size(), 1u);
    pool.runUpdates();
    pool.runRenderUpdates();
    EXPECT_EQ(ran, 65536 + 64);
}

} // namespace
} // namespace vc
