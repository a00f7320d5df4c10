// Strand hand-off: the time from queueSeq on one thread to the item running on a
// pool worker (p50 and p99), and how many items one strand runs per second,
// beside the same hand-off through a bare moodycamel blocking queue.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <concurrentqueue/blockingconcurrentqueue.h>

#include "frame/objects/async_object.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"

namespace {

using Clock = std::chrono::steady_clock;

vc::sothreadPool& pool()
{
    static auto* p = new vc::sothreadPool(4, [](std::function<void()> b) { return std::thread(std::move(b)); });
    return *p;
}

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
    for (auto _ : state) {
        ranAt.store(0);
        const auto start = Clock::now();
        object->queueSeq(vc::setItem([&] { ranAt.store(Clock::now().time_since_epoch().count()); }, "bench"));
        Clock::rep at;
        while ((at = ranAt.load()) == 0) {}
        ns.push_back(static_cast<double>(at - start.time_since_epoch().count()));
    }
    reportLatency(state, ns);
}

void BM_BareQueueHandOffLatency(benchmark::State& state)
{
    moodycamel::BlockingConcurrentQueue<Clock::rep> q;
    std::atomic<Clock::rep> ranAt{0};
    std::atomic<bool> stop{false};
    std::thread consumer([&] {
        Clock::rep v;
        while (!stop.load())
            if (q.wait_dequeue_timed(v, std::chrono::milliseconds(10))) ranAt.store(Clock::now().time_since_epoch().count());
    });
    std::vector<double> ns;
    for (auto _ : state) {
        ranAt.store(0);
        const auto start = Clock::now();
        q.enqueue(1);
        Clock::rep at;
        while ((at = ranAt.load()) == 0) {}
        ns.push_back(static_cast<double>(at - start.time_since_epoch().count()));
    }
    stop.store(true);
    consumer.join();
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
