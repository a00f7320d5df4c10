// A strand under load from many engine threads and the front end at once, on a
// real pool: never two of its items at a time, every accepted item exactly once,
// front-end sets in order, and no wake-up lost.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/objects/async_object.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "support/log_capture.h"

namespace vc {
namespace {

#if defined(__SANITIZE_THREAD__)
constexpr int bursts = 20000;
#else
constexpr int bursts = 100000;
#endif

struct Strand : ::testing::Test {
    // The pool is declared first and so destroyed last, after the strand that holds its address
    // and the object built on that strand.
    sothreadPool pool{4};
    std::shared_ptr<syncTask> strand = std::make_shared<syncTask>(&pool);
    std::shared_ptr<asyncObject> object = std::make_shared<asyncObject>(strand);
    // Number of items between enter() and leave() at this moment; it never exceeds 1 while the
    // strand keeps its promise.
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    test::LogCapture log;

    // fetch_add returns the value before the addition: an item that runs alone sees 0, while one
    // that starts before the other has left sees 1 and is counted as an overlap.
    void enter()
    {
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
    }
    void leave() { inside.fetch_sub(1); }

    // Tests the condition before the clock, so one that already holds succeeds whatever the limit.
    // A timeout returns false instead of hanging the test program.
    template <class Pred>
    static bool waitFor(Pred done, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::yield();
        }
        return true;
    }
};

TEST_F(Strand, EightProducersAndTheFrontEndNeverOverlapAndLoseNothing)
{
    constexpr int producers = 8;
    constexpr int perProducer = 3000;
    constexpr int sets = 3000;
    std::vector<std::atomic<int>> seqRuns(producers);
    std::atomic<int> seqTotal{0};
    // A plain vector without a lock is enough because the strand runs its items one at a time; an
    // overlap would also be a data race here.
    std::vector<int> setOrder; // written only on the strand
    setOrder.reserve(sets);

    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                object->queueSeq(setItem(
                    [&, p] {
                        enter();
                        seqRuns[p].fetch_add(1);
                        seqTotal.fetch_add(1);
                        leave();
                    },
                    "test.seq"));
                // A pause after every 256 items gives the strand time to drain this thread's ring.
                // Drops may still happen and are subtracted below.
                if ((i & 255) == 255) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    for (int i = 0; i < sets; ++i) {
        object->queueSetItem(setItem(
            [&, i] {
                enter();
                setOrder.push_back(i);
                leave();
            },
            "test.set"));
        if ((i & 127) == 127) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    for (auto& t : threads) t.join();

    // A ring that was full drops with a log line; everything that was accepted runs.
    const int accepted = producers * perProducer - log.count("Can't queue seq process");
    ASSERT_TRUE(waitFor([&] { return seqTotal.load() == accepted; }));
    // Sets are drained ahead of every sequenced item, so they are all in by now.
    ASSERT_TRUE(waitFor([&] { return !strand->isScheduled(); }));
    // The wait above ends the moment the count is reached, so an item run a second time could
    // still come just after it. The pause gives it time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(seqTotal.load(), accepted) << "no item runs twice";
    ASSERT_EQ(static_cast<int>(setOrder.size()), sets - log.count("Can't queue property set"));
    EXPECT_EQ(overlaps.load(), 0);
    // Checks for rising numbers, not for consecutive ones, because a dropped set leaves a gap: 0,
    // 1, 3 passes and 0, 2, 1 fails.
    for (std::size_t i = 1; i < setOrder.size(); ++i) ASSERT_LT(setOrder[i - 1], setOrder[i]) << "sets out of order";
    int total = 0;
    for (auto& runs : seqRuns) total += runs.load();
    EXPECT_EQ(total, seqTotal.load());
}

TEST_F(Strand, SingleItemBurstsNeverLoseTheirWakeUp)
{
    std::atomic<int> ran{0};
    for (int i = 0; i < bursts; ++i) {
        object->queueSeq(setItem([&] { ran.fetch_add(1, std::memory_order_release); }, "burst"));
        // Each item must finish before the next is queued, so every push meets a strand that is
        // just going idle. If that wake-up is lost, no later item arrives to cover for it and the
        // wait runs out after 10 seconds.
        ASSERT_TRUE(waitFor([&] { return ran.load(std::memory_order_acquire) == i + 1; }, std::chrono::seconds(10)))
            << "item " << i << " was never run";
    }
}

TEST_F(Strand, ObjectsReleasedWithWorkPendingAreDestroyedAfterItRuns)
{
    // Counts living objects through an outside atomic, since the last reference may be dropped on
    // a worker or on the test thread.
    struct Tracked : asyncObject {
        std::atomic<int>* alive;
        Tracked(std::shared_ptr<syncTask> s, std::atomic<int>* a) : asyncObject(std::move(s)), alive(a) { ++*alive; }
        ~Tracked() override { --*alive; }
    };
    std::atomic<int> alive{0};
    std::atomic<int> ran{0};
    for (int i = 0; i < 500; ++i) {
        auto tracked = std::make_shared<Tracked>(strand, &alive);
        tracked->queueSetItem(setItem([tracked, &ran] { ran.fetch_add(1); }, "t.set"));
        // Ping comes before the count, so once ran reaches 1000 (500 objects with two items each)
        // every echo has been asked for.
        tracked->queueSeq(setItem([tracked, &ran] { tracked->Ping(1); ran.fetch_add(1); }, "t.seq"));
    }
    ASSERT_TRUE(waitFor([&] { return ran.load() == 1000; }));
    pool.runUpdates(); // the echo notices hold the last references
    // An item counts itself while its closure still owns the object, so 1000 runs don't yet mean
    // that all objects are gone. The updates are pumped on each try to release late notices too,
    // and alive must outlast the last destructor.
    ASSERT_TRUE(waitFor([&] {
        pool.runUpdates();
        return alive.load() == 0;
    }));
}

} // namespace
} // namespace vc
