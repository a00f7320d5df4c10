#include "frame/objects/mpsc_queue.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vc {
namespace {

struct Stamp {
    int producer = -1;
    int index = -1;
};

template <class Queue>
void producersAndALiveConsumerLoseNothing()
{
    constexpr int producers = 8;
    constexpr int perProducer = 20000;
    Queue queue;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i)
                while (!queue.push(Stamp{p, i})) std::this_thread::yield();
            finished.fetch_add(1);
        });

    std::vector<int> next(producers, 0);
    int taken = 0;
    Stamp s;
    while (taken < producers * perProducer) {
        if (!queue.pop(s)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_GE(s.producer, 0);
        ASSERT_EQ(s.index, next[s.producer]) << "per-thread order broken, or an entry lost or duplicated";
        ++next[s.producer];
        ++taken;
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(queue.pop(s));
    for (int p = 0; p < producers; ++p) EXPECT_EQ(next[p], perProducer);
}

TEST(MpscQueueConcurrency, ProducersAndALiveConsumerLoseNothing)
{
    producersAndALiveConsumerLoseNothing<mpscQueue<Stamp, 256>>();
    // Segments of 7: producers link and reuse segments while the consumer leaves them.
    producersAndALiveConsumerLoseNothing<mpscQueue<Stamp, 256, 7>>();
}

// Entries whose pushes are ordered by the producers themselves (each producer
// pushes only after the other's last push, as two passes of one strand on two
// workers do) come out in that order, even while the consumer is part-way
// through its look at the rings when they land.
TEST(MpscQueueConcurrency, CausallyOrderedEntriesOfTwoProducersComeOutInOrder)
{
    constexpr int entries = 200000;
    mpscQueue<int, 1024> queue;
    std::atomic<int> turn{0};
    auto producer = [&](int parity) {
        for (int v = parity; v < entries; v += 2) {
            while (turn.load(std::memory_order_acquire) != v) {
            }
            while (!queue.push(int{v})) std::this_thread::yield();
            turn.store(v + 1, std::memory_order_release);
        }
    };
    std::thread even(producer, 0), odd(producer, 1);
    int expected = 0;
    int v = -1;
    while (expected < entries) {
        if (!queue.pop(v)) continue;
        ASSERT_EQ(v, expected) << "an entry overtook one pushed before it";
        ++expected;
    }
    even.join();
    odd.join();
}

TEST(MpscQueueConcurrency, TwoHundredShortLivedProducersInTurnAllGetASlot)
{
    mpscQueue<int, 16> queue;
    std::atomic<int> refused{0};
    int taken = 0;
    for (int t = 0; t < 200; ++t) {
        std::thread([&, t] {
            if (!queue.push(t)) refused.fetch_add(1);
        }).join();
        // The consumer drains as it goes, so ended threads' slots become free.
        for (int v; queue.pop(v);) {
            EXPECT_EQ(v, taken);
            ++taken;
        }
    }
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(taken, 200);
}

TEST(MpscQueueConcurrency, ThreadsEndingWhileOthersClaimNeverShareASlot)
{
    mpscQueue<int, 64> queue;
    std::atomic<bool> stop{false};
    std::atomic<long> pushed{0};
    std::thread consumer([&] {
        long sum = 0;
        for (int v; !stop.load() || queue.hasWaiting();)
            if (queue.pop(v)) sum += v;
        pushed.fetch_sub(sum);
    });
    for (int round = 0; round < 40; ++round) {
        std::vector<std::thread> wave;
        for (int t = 0; t < 12; ++t)
            wave.emplace_back([&] {
                for (int i = 0; i < 50; ++i)
                    if (queue.push(1)) pushed.fetch_add(1);
            });
        for (auto& t : wave) t.join();
    }
    stop.store(true);
    consumer.join();
    EXPECT_EQ(pushed.load(), 0) << "every accepted entry is taken exactly once";
}

} // namespace
} // namespace vc
