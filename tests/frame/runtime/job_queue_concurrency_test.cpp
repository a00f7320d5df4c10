// The pool's job queue hands every job to exactly one worker and never leaves
// one waiting while all workers sleep, whether the post lands while a worker
// polls, just as it stops polling, or long after every worker went to sleep.
#include "frame/runtime/job_queue.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/objects/async_object.h"

namespace vc {
namespace {

struct Job : asyncObject {
    explicit Job(int n) : asyncObject(nullptr), number(n) {}
    int number;
};

// Workers that take jobs until told to stop, counting what each job number got.
struct Workers {
    Workers(jobQueue& queue, int count, std::vector<std::atomic<int>>& taken) : queue_(queue)
    {
        for (int w = 0; w < count; ++w)
            threads_.emplace_back([this, &taken] {
                while (!stop_.load()) {
                    auto job = queue_.take();
                    if (!job) continue;
                    taken[static_cast<Job&>(*job).number].fetch_add(1);
                    total.fetch_add(1);
                }
            });
    }
    ~Workers()
    {
        stop_ = true;
        for (std::size_t i = 0; i < threads_.size(); ++i) queue_.wake();
        for (auto& t : threads_) t.join();
    }
    jobQueue& queue_;
    std::atomic<int> total{0};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

bool waitFor(const std::atomic<int>& counter, int value)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (counter.load() < value)
        if (std::chrono::steady_clock::now() > deadline) return false;
    return true;
}

TEST(JobQueue, EveryJobOfManyPostersIsTakenExactlyOnce)
{
    constexpr int posters = 6, perPoster = 20000;
    jobQueue queue(192);
    std::vector<std::atomic<int>> taken(posters * perPoster);
    {
        Workers workers(queue, 4, taken);
        std::vector<std::thread> threads;
        for (int p = 0; p < posters; ++p)
            threads.emplace_back([&queue, p] {
                for (int i = 0; i < perPoster; ++i) ASSERT_TRUE(queue.post(std::make_shared<Job>(p * perPoster + i)));
            });
        for (auto& t : threads) t.join();
        EXPECT_TRUE(waitFor(workers.total, posters * perPoster));
    }
    for (std::size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i].load(), 1) << "job " << i;
}

// One job at a time, each posted only once the last was taken: the workers go
// dry after every job, and the posts meet them polling, stopping or asleep.
TEST(JobQueue, APostAlwaysReachesAWorker)
{
    constexpr int jobs = 3000;
    jobQueue queue(192);
    std::vector<std::atomic<int>> taken(jobs);
    Workers workers(queue, 3, taken);
    for (int i = 0; i < jobs; ++i) {
        // Every 100th job comes after the poll window has closed for sure.
        if (i % 100 == 99) std::this_thread::sleep_for(jobQueue::pollWindow * 4);
        else if (i % 7 == 3) std::this_thread::sleep_for(jobQueue::pollWindow);
        ASSERT_TRUE(queue.post(std::make_shared<Job>(i)));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (taken[i].load() == 0) ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "job " << i << " left waiting";
    }
    EXPECT_EQ(workers.total.load(), jobs);
}

TEST(JobQueue, AWakeWithoutAJobReturnsNothing)
{
    jobQueue queue(4);
    queue.wake();
    EXPECT_EQ(queue.take(), nullptr);
    ASSERT_TRUE(queue.post(std::make_shared<Job>(7)));
    auto job = queue.take();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(static_cast<Job&>(*job).number, 7);
}

} // namespace
} // namespace vc
