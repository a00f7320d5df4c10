// The sequenced multi-producer queue against a bare moodycamel queue and a
// mutex-guarded deque: P producer threads push, one consumer pops, and the
// figure is the time per entry moved through the queue.
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <concurrentqueue/concurrentqueue.h>

#include "frame/objects/mpsc_queue.h"

namespace {

constexpr int perProducer = 20000;

struct Sequenced {
    vc::mpscQueue<int, 1025> q;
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
    const int producers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Queue queue;
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
            threads.emplace_back([&] {
                for (int i = 0; i < perProducer; ++i)
                    while (!queue.push(i)) std::this_thread::yield();
            });
        long taken = 0;
        const long total = static_cast<long>(producers) * perProducer;
        for (int v; taken < total;)
            if (queue.pop(v)) ++taken;
        for (auto& t : threads) t.join();
    }
    state.SetItemsProcessed(state.iterations() * producers * perProducer);
}

BENCHMARK_TEMPLATE(BM_PushPop, Sequenced)->Arg(1)->Arg(4)->Arg(15)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PushPop, Moodycamel)->Arg(1)->Arg(4)->Arg(15)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PushPop, LockedDeque)->Arg(1)->Arg(4)->Arg(15)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
