// Strand hand-off: the time from queueSeq on one thread to the item running on a
// pool worker (p50 and p99), and how many items one strand runs per second,
// beside the same hand-off through a bare moodycamel queue that waits as the
// pool's workers do (the same worker count, poll window and semaphore spins).
// Both sets of threads start, and one item passes through each, before timing.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <concurrentqueue/concurrentqueue.h>
#include <concurrentqueue/lightweightsemaphore.h>

#include "frame/objects/async_object.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/job_queue.h"
#include "frame/runtime/thread_pool.h"
#include "platform/threading.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned workers = 4;

vc::sothreadPool& pool()
{
    static auto* p = new vc::sothreadPool(workers);
    return *p;
}

// The peer's workers: a bare queue of timestamps, taken the way the pool's job
// queue is taken (at most one dry worker polls for the window, the others sleep
// on a semaphore that a post signals only when no worker polls).
class bareWorkers {
public:
    explicit bareWorkers(std::atomic<Clock::rep>& ranAt) : ranAt_(ranAt)
    {
        for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { run(); });
    }
    ~bareWorkers()
    {
        stop_.store(true);
        for (std::size_t i = 0; i < threads_.size(); ++i) tokens_.signal();
        for (auto& t : threads_) t.join();
    }

    void post(Clock::rep v)
    {
        q_.enqueue(v);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (polling_.load(std::memory_order_relaxed) == 0) tokens_.signal();
    }

private:
    void run()
    {
        Clock::rep v;
        while (!stop_.load(std::memory_order_relaxed))
            if (take(v)) ranAt_.store(Clock::now().time_since_epoch().count());
    }

    bool take(Clock::rep& v)
    {
        if (q_.try_dequeue(v)) return true;
        int idle = 0;
        if (polling_.compare_exchange_strong(idle, 1, std::memory_order_relaxed) && poll(v)) return true;
        tokens_.wait();
        return q_.try_dequeue(v);
    }

    bool poll(Clock::rep& v)
    {
        const auto deadline = Clock::now() + vc::jobQueue::pollWindow;
        bool found = false;
        while (!found) {
            for (int i = 0; i < 32 && !(found = q_.try_dequeue(v)); ++i) vc::platform::cpuRelax();
            if (!found && Clock::now() >= deadline) break;
        }
        polling_.store(0, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (!found) found = q_.try_dequeue(v);
        if (q_.size_approx() > 0) tokens_.signal();
        return found;
    }

    std::atomic<Clock::rep>& ranAt_;
    moodycamel::ConcurrentQueue<Clock::rep> q_;
    moodycamel::LightweightSemaphore tokens_{0, vc::jobQueue::semaphoreSpins};
    alignas(64) std::atomic<int> polling_{0};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

void reportLatency(benchmark::State& state, std::vector<double>& ns)
{
    std::sort(ns.begin(), ns.end());
    if (ns.empty()) return;
    state.counters["p50_ns"] = ns[ns.size() / 2];
    state.counters["p99_ns"] = ns[ns.size() * 99 / 100];
}

void BM_StrandHandOffLatency(benchmark::State& state)
{
    auto strand = std::make_shared<vc::syncTask>(&pool());
    auto object = std::make_shared<vc::asyncObject>(strand);
    std::vector<double> ns;
    std::atomic<Clock::rep> ranAt{0};
    auto handOff = [&] {
        ranAt.store(0);
        const auto start = Clock::now();
        object->queueSeq(vc::setItem([&] { ranAt.store(Clock::now().time_since_epoch().count()); }, "bench"));
        Clock::rep at;
        while ((at = ranAt.load()) == 0) {}
        return static_cast<double>(at - start.time_since_epoch().count());
    };
    handOff();
    for (auto _ : state) ns.push_back(handOff());
    reportLatency(state, ns);
}

void BM_BareQueueHandOffLatency(benchmark::State& state)
{
    std::atomic<Clock::rep> ranAt{0};
    bareWorkers bare(ranAt);
    std::vector<double> ns;
    auto handOff = [&] {
        ranAt.store(0);
        const auto start = Clock::now();
        bare.post(1);
        Clock::rep at;
        while ((at = ranAt.load()) == 0) {}
        return static_cast<double>(at - start.time_since_epoch().count());
    };
    handOff();
    for (auto _ : state) ns.push_back(handOff());
    reportLatency(state, ns);
}

void BM_StrandThroughput(benchmark::State& state)
{
    auto strand = std::make_shared<vc::syncTask>(&pool());
    auto object = std::make_shared<vc::asyncObject>(strand);
    constexpr int batch = 1000; // under the producer ring's 1024
    for (auto _ : state) {
        std::atomic<int> ran{0};
        for (int i = 0; i < batch; ++i) object->queueSeq(vc::setItem([&] { ran.fetch_add(1); }, "bench"));
        while (ran.load() != batch) {}
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

BENCHMARK(BM_StrandHandOffLatency)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_BareQueueHandOffLatency)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_StrandThroughput)->UseRealTime();

} // namespace
