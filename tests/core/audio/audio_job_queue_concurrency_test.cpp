// The provider's job queue keeps the order in which jobs were queued, whatever
// thread queued them.
#include "core/audio/audio_job_queue.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace vc {
namespace {

TEST(AudioJobQueueConcurrency, OneOrderForAllThreads)
{
    audioJobQueue queue;
    constexpr int threads = 8;
    constexpr int perThread = 2000;
    std::mutex order; // hands out the global sequence: push k happens before push k + 1
    int next = 0;
    std::vector<int> ran;
    ran.reserve(threads * perThread);
    std::thread consumer([&] {
        for (int i = 0; i < threads * perThread; ++i) queue.pop()();
    });
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t)
        producers.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) {
                std::lock_guard guard(order);
                const int k = next++;
                queue.push([&ran, k] { ran.push_back(k); });
            }
        });
    for (auto& p : producers) p.join();
    consumer.join();
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(threads * perThread));
    for (int i = 0; i < threads * perThread; ++i) ASSERT_EQ(ran[i], i);
}

TEST(AudioJobQueueConcurrency, ShutQueueRefusesLaterJobs)
{
    audioJobQueue queue;
    EXPECT_TRUE(queue.push([] {}));
    queue.shut();
    EXPECT_FALSE(queue.push([] {}));
    queue.pop()(); // what was queued before still runs
}

} // namespace
} // namespace vc
