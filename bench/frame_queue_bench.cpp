// The sequenced multi-producer queue against a bare moodycamel queue and a
// mutex-guarded deque: P producer threads push, one consumer pops, and the
// figure is entries moved through the queue per second.
//
// Every queue does the same work: the same int payload, producers that retry a
// refused push, a consumer that folds every value it takes. Threads are started
// and joined outside the timed span, which runs from the moment all producers are
// released together to the moment the consumer has taken the last entry.
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <concurrentqueue/concurrentqueue.h>

#include "frame/objects/mpsc_queue.h"

namespace {

constexpr int perProducer = 20000;

// Room for every entry a producer pushes, as the update queue has: no push is
// refused, the same work as the unbounded peers.
struct Sequenced {
    vc::mpscQueue<int, 65536> q;
    bool push(int v) { return q.push(v); }
    bool pop(int& v) { return q.pop(v); }
};

// A strand's sequenced queue, 1024 entries per producer thread: producers that
// run ahead of the consumer are refused and retry.
struct SequencedStrand {
    vc::mpscQueue<int, 1024> q;
    bool push(int v) { return q.push(v); }
    bool pop(int& v) { return q.pop(v); }
};

struct Moodycamel {
    moodycamel::ConcurrentQueue<int> q;
    bool push(int v) { return q.enqueue(v); }
    bool pop(int& v) { return q.try_dequeue(v); }
};

struct LockedDeque {
    std::mutex m;
    std::deque<int> q;
    bool push(int v)
    {
        std::lock_guard g(m);
        q.push_back(v);
        return true;
    }
    bool pop(int& v)
    {
        std::lock_guard g(m);
        if (q.empty()) return false;
        v = q.front();
        q.pop_front();
        return true;
    }
};

template <class Queue>
void BM_PushPop(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const int producers = static_cast<int>(state.range(0));
    const long total = static_cast<long>(producers) * perProducer;
    std::atomic<long> refused{0};
    for (auto _ : state) {
        Queue queue;
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
            threads.emplace_back([&] {
                ready.fetch_add(1);
                while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
                long retries = 0;
                for (int i = 0; i < perProducer; ++i)
                    while (!queue.push(i)) {
                        ++retries;
                        std::this_thread::yield();
                    }
                refused.fetch_add(retries);
            });
        while (ready.load() != producers) std::this_thread::yield();

        const auto start = Clock::now();
        go.store(true, std::memory_order_release);
        long taken = 0;
        long sum = 0;
        for (int v; taken < total;)
            if (queue.pop(v)) {
                sum += v;
                ++taken;
            }
        const auto end = Clock::now();
        benchmark::DoNotOptimize(sum);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        for (auto& t : threads) t.join();
    }
    state.SetItemsProcessed(state.iterations() * total);
    state.counters["refused_per_entry"] =
        static_cast<double>(refused.load()) / static_cast<double>(state.iterations() * total);
}

BENCHMARK_TEMPLATE(BM_PushPop, Sequenced)->Arg(1)->Arg(4)->Arg(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PushPop, SequencedStrand)->Arg(1)->Arg(4)->Arg(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PushPop, Moodycamel)->Arg(1)->Arg(4)->Arg(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PushPop, LockedDeque)->Arg(1)->Arg(4)->Arg(15)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
