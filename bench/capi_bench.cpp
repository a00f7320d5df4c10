// The C interface's request and notice paths beside their raw parts:
// - a set export (checked cast, closure in the item, push on the strand's ring,
//   hand-off to the pool) against a bare push of the same item on an spscRing,
//   with the strand busy (the export alone) and idle (plus waking a worker);
// - getUpdates draining notices that four threads queue meanwhile;
// - the bind of a 1000-item collection (a notice and a fresh handle per item).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <concurrentqueue/concurrentqueue.h>
#include <concurrentqueue/lightweightsemaphore.h>

#include "capi/c_interface.h"
#include "frame/objects/async_collection.h"
#include "frame/objects/spsc_ring.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/calib_line.h"
#include "frame/runtime/engine.h"
#include "frame/runtime/job_queue.h"
#include "frame/runtime/thread_pool.h"
#include "frame/runtime/value_label_item.h"
#include "platform/threading.h"

namespace {

constexpr int batch = 512; // well inside a strand's ring of 1024

void engineUp()
{
    static std::once_flag once;
    std::call_once(once, [] { init("/tmp/vc-frame-capi-bench.log", 0); });
}

// Time per call of a batch benchmark with manual timing.
benchmark::Counter perCall(const benchmark::State& state)
{
    return benchmark::Counter(static_cast<double>(state.iterations() * batch),
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::atomic<int> echoed{-1};
void onEcho(int32_t v) { echoed.store(v); }

// Waits, untimed, until the strand has run everything queued on it.
void drain(objectHandle* handle)
{
    static int token = 0;
    const int expected = ++token;
    asyncObject_Ping(handle, expected);
    while (echoed.load() != expected) getUpdates();
}

// Times one batch of set exports as the iteration's manual time.
void timeSetBatch(benchmark::State& state, objectHandle* point, double& value)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < batch; ++i) calibLine_setinp(point, value += 1);
    const auto stop = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
}

// The export's own path on one core: the object's strand has no pool, and the
// benchmark's thread itself runs what was queued, between batches.
void SetExportOneThread(benchmark::State& state)
{
    auto strand = std::make_shared<vc::syncTask>(nullptr);
    auto object = std::make_shared<vc::calibLine>(strand);
    objectHandle* point = vc::makeHandle(object);
    double value = 0;
    for (auto _ : state) {
        timeSetBatch(state, point, value);
        strand->processSeqQueue(object);
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["ns_per_call"] = perCall(state);
    calibLine_release(point);
}
BENCHMARK(SetExportOneThread)->UseManualTime();

// The strand is held by a long engine task while the batch is queued, so each
// set is only the export's own work: cast, closure, ring push, flag exchange.
void SetExportStrandBusy(benchmark::State& state)
{
    engineUp();
    objectHandle* point = calibLine_create();
    asyncObject_bindEcho(point, onEcho);
    double value = 0;
    for (auto _ : state) {
        std::atomic<int> phase{0};
        point->object->queueSeq(vc::setItem(
            [&phase] {
                phase.store(1);
                while (phase.load() != 2) std::this_thread::yield();
            },
            "bench.hold"));
        while (phase.load() != 1) std::this_thread::yield();
        timeSetBatch(state, point, value);
        phase.store(2);
        drain(point);
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["ns_per_call"] = perCall(state);
    calibLine_release(point);
}
BENCHMARK(SetExportStrandBusy)->UseManualTime();

// An idle strand: a worker empties the ring as fast as it fills, so most sets
// find the strand idle and hand it to the pool, which wakes a sleeping worker.
void SetExportStrandIdle(benchmark::State& state)
{
    engineUp();
    objectHandle* point = calibLine_create();
    asyncObject_bindEcho(point, onEcho);
    double value = 0;
    for (auto _ : state) {
        timeSetBatch(state, point, value);
        drain(point);
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["ns_per_call"] = perCall(state);
    calibLine_release(point);
}
BENCHMARK(SetExportStrandIdle)->UseManualTime();

// The peer of the one-thread export: the same closure shape pushed on a bare
// ring, no cast, no strand, no pool; between batches the items are run, as the
// strand runs its queue.
void RawRingPush(benchmark::State& state)
{
    auto ring = std::make_unique<vc::spscRing<vc::setItem, 1024>>();
    auto object = std::make_shared<vc::calibLine>(nullptr);
    double value = 0;
    vc::setItem out;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < batch; ++i) {
            const double v = value += 1;
            ring->push(vc::setItem([object, v] { object->inp.requestSet(v); }, "calibLine.inp.set"));
        }
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        while (ring->pop(out)) out.fn();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["ns_per_call"] = perCall(state);
}
BENCHMARK(RawRingPush)->UseManualTime();

// The peer of the idle strand: another thread runs the items as they come, as a
// pool worker does, so slots travel between the cores' caches as they do between
// the front end and a worker. Like a worker it polls for the pool's window after
// its last item and then sleeps, so a push that finds it asleep pays the wake.
void RawRingPushAcrossCores(benchmark::State& state)
{
    auto ring = std::make_unique<vc::spscRing<vc::setItem, 1024>>();
    auto object = std::make_shared<vc::calibLine>(nullptr);
    moodycamel::LightweightSemaphore wake(0, vc::jobQueue::semaphoreSpins);
    std::atomic<bool> asleep{false};
    std::atomic<bool> stop{false};
    std::atomic<long> taken{0};
    std::thread consumer([&] {
        vc::setItem out;
        auto lastItem = std::chrono::steady_clock::now();
        while (!stop.load(std::memory_order_relaxed)) {
            if (ring->pop(out)) {
                out.fn();
                taken.fetch_add(1, std::memory_order_release);
                lastItem = std::chrono::steady_clock::now();
                continue;
            }
            if (std::chrono::steady_clock::now() - lastItem < vc::jobQueue::pollWindow) {
                vc::platform::cpuRelax();
                continue;
            }
            asleep.store(true, std::memory_order_relaxed);
            // Pairs with the producer's fence: either it sees this thread asleep
            // and leaves a token, or this look finds what it pushed.
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if (!ring->empty() || stop.load(std::memory_order_relaxed)) {
                asleep.store(false, std::memory_order_relaxed);
                continue;
            }
            wake.wait();
            asleep.store(false, std::memory_order_relaxed);
            lastItem = std::chrono::steady_clock::now();
        }
    });
    auto push = [&](vc::setItem item) {
        while (!ring->push(std::move(item))) {
        }
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (asleep.load(std::memory_order_relaxed) && asleep.exchange(false, std::memory_order_relaxed)) wake.signal();
    };
    double value = 0;
    long pushed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < batch; ++i) {
            const double v = value += 1;
            push(vc::setItem([object, v] { object->inp.requestSet(v); }, "calibLine.inp.set"));
        }
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        pushed += batch;
        while (taken.load(std::memory_order_acquire) < pushed) {
        }
    }
    stop = true;
    wake.signal();
    consumer.join();
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["ns_per_call"] = perCall(state);
}
BENCHMARK(RawRingPushAcrossCores)->UseManualTime();

// Four engine threads queue notices while the front end drains them.
void GetUpdatesFromFourThreads(benchmark::State& state)
{
    engineUp();
    constexpr int producers = 4;
    constexpr int perProducer = 20000;
    auto* pool = vc::enginePool();
    std::atomic<int> ran{0};
    for (auto _ : state) {
        ran = 0;
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
            threads.emplace_back([&] {
                for (int i = 0; i < perProducer; ++i)
                    while (!pool->queueUpdate(vc::asTask([&ran] { ran.fetch_add(1, std::memory_order_relaxed); }, nullptr)))
                        std::this_thread::yield();
            });
        while (ran.load(std::memory_order_relaxed) < producers * perProducer) getUpdates();
        for (auto& t : threads) t.join();
    }
    state.SetItemsProcessed(state.iterations() * producers * perProducer);
}
BENCHMARK(GetUpdatesFromFourThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Lister : vc::asyncObject {
    using asyncObject::asyncObject;
    vc::asyncCollection<vc::ValueLabelItem> items;
};

std::atomic<int> announced{0};
void onItem(uint32_t, uint32_t, objectHandle* item)
{
    announced.fetch_add(1, std::memory_order_relaxed);
    delete item;
}

// Bind and delivery of a 1000-item list: the notices queued, run, each handle made and freed.
void BindCollection1000(benchmark::State& state)
{
    engineUp();
    auto lister = std::make_shared<Lister>(vc::globalStrand());
    for (int i = 0; i < 1000; ++i)
        lister->items.add(std::make_shared<vc::ValueLabelItem>(vc::globalStrand(), i, std::to_string(i)));
    for (auto _ : state) {
        announced = 0;
        lister->items.bind(onItem, lister.get());
        getUpdates();
        if (announced.load() != 1000) state.SkipWithError("not every item was announced");
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BindCollection1000)->Unit(benchmark::kMicrosecond);

} // namespace
