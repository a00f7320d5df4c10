// What the queues cost in memory rather than time.
//
// Notices: 15 pool workers post 10^6 notices in all through the update queue
// while the front end's thread drains it; each worker keeps at most `window`
// notices ahead of the front end, so the backlog stays moderate and the figure
// shows whether memory follows that backlog or the queue's capacity. Reported:
// the process's resident anonymous memory after the run, and its growth.
//
// Idle strands: the heap each strand takes beyond sizeof(syncTask), and the
// resident memory it adds, for strands never used and for strands that have run
// one property set and one sequenced item. Heap bytes are counted by this
// program's own operator new.
#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "frame/objects/async_object.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "platform/process_memory.h"

namespace {

std::atomic<long long> heapLive{0};

// Room in front of each block for its size, kept at the block's alignment.
std::size_t headerFor(std::size_t alignment) { return std::max<std::size_t>(alignment, alignof(std::max_align_t)); }

void* countedAlloc(std::size_t bytes, std::size_t alignment)
{
    const std::size_t header = headerFor(alignment);
    const std::size_t total = (header + bytes + header - 1) / header * header;
    auto* base = static_cast<std::byte*>(std::aligned_alloc(header, total));
    if (base == nullptr) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(base + header - sizeof(std::size_t)) = bytes;
    heapLive.fetch_add(static_cast<long long>(bytes), std::memory_order_relaxed);
    return base + header;
}

void countedFree(void* block, std::size_t alignment) noexcept
{
    if (block == nullptr) return;
    const std::size_t header = headerFor(alignment);
    auto* base = static_cast<std::byte*>(block) - header;
    heapLive.fetch_sub(static_cast<long long>(*reinterpret_cast<std::size_t*>(base + header - sizeof(std::size_t))),
                       std::memory_order_relaxed);
    std::free(base);
}

double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void BM_NoticeMemory(benchmark::State& state)
{
    constexpr unsigned workers = 15;
    constexpr long notices = 1000000;
    constexpr long window = 4096;
    const std::size_t before = vc::platform::residentAnonymousBytes();
    long peakBacklog = 0;
    for (auto _ : state) {
        vc::sothreadPool pool(workers);
        std::vector<std::shared_ptr<vc::asyncObject>> objects;
        for (unsigned w = 0; w < workers; ++w)
            objects.push_back(std::make_shared<vc::asyncObject>(std::make_shared<vc::syncTask>(&pool)));
        std::vector<std::atomic<long>> ran(workers);
        std::atomic<long> refused{0};
        std::atomic<long> peak{0};
        // Every worker holds one strand at once, so each of the 15 is a distinct producer.
        std::barrier together(static_cast<std::ptrdiff_t>(workers));
        for (unsigned w = 0; w < workers; ++w) {
            const long share = notices / workers + (w < notices % workers ? 1 : 0);
            objects[w]->queueSeq(vc::setItem(
                [&, w, share] {
                    together.arrive_and_wait();
                    auto& object = *objects[w];
                    for (long posted = 0; posted < share;) {
                        const long backlog = posted - ran[w].load(std::memory_order_acquire);
                        if (backlog >= window) {
                            std::this_thread::yield();
                            continue;
                        }
                        if (backlog > peak.load(std::memory_order_relaxed)) peak.store(backlog, std::memory_order_relaxed);
                        if (object.queueUpdate([&ran, w] { ran[w].fetch_add(1, std::memory_order_release); }))
                            ++posted;
                        else
                            refused.fetch_add(1);
                    }
                },
                "bench.notices"));
        }
        const auto done = [&] {
            long total = 0;
            for (auto& r : ran) total += r.load();
            return total == notices;
        };
        while (!done()) pool.runUpdates();
        state.counters["refused"] = static_cast<double>(refused.load());
        peakBacklog = peak.load();
        // The pool is gone only after the counters are read: the ring memory is
        // what the queues still held when the last notice had run.
        const std::size_t after = vc::platform::residentAnonymousBytes();
        state.counters["RssAnon_MiB"] = mib(after);
        state.counters["RssAnon_growth_MiB"] = mib(after - std::min(after, before));
    }
    state.counters["peak_backlog_per_worker"] = static_cast<double>(peakBacklog);
}

// Strands live on a pool; `used` strands have each run one property set and one sequenced item.
void BM_IdleStrandMemory(benchmark::State& state)
{
    const bool used = state.range(0) != 0;
    constexpr int strands = 2000;
    vc::sothreadPool pool(4);
    for (auto _ : state) {
        const long long heapBefore = heapLive.load();
        const std::size_t rssBefore = vc::platform::residentAnonymousBytes();
        std::vector<std::shared_ptr<vc::asyncObject>> objects;
        objects.reserve(strands);
        std::atomic<int> ran{0};
        const long long reserved = heapLive.load() - heapBefore;
        for (int i = 0; i < strands; ++i) {
            objects.push_back(std::make_shared<vc::asyncObject>(std::make_shared<vc::syncTask>(&pool)));
            if (!used) continue;
            objects.back()->queueSetItem(vc::setItem([&ran] { ran.fetch_add(1); }, "bench.set"));
            objects.back()->queueSeq(vc::setItem([&ran] { ran.fetch_add(1); }, "bench.seq"));
        }
        while (used && ran.load() != 2 * strands) std::this_thread::yield();
        // A worker may still hold a strand's last reference for a moment after its item ran.
        while (!std::all_of(objects.begin(), objects.end(), [](const auto& o) { return !o->strand()->isScheduled(); }))
            std::this_thread::yield();
        const long long heap = heapLive.load() - heapBefore - reserved;
        const std::size_t rss = vc::platform::residentAnonymousBytes();
        const double perStrandHeap = static_cast<double>(heap) / strands;
        const double objectBytes = sizeof(vc::syncTask) + sizeof(vc::asyncObject);
        state.counters["sizeof_syncTask"] = sizeof(vc::syncTask);
        state.counters["heap_B_beyond_sizeof"] = perStrandHeap - objectBytes;
        state.counters["rss_B_per_strand"] = static_cast<double>(rss - std::min(rss, rssBefore)) / strands;
    }
}

BENCHMARK(BM_NoticeMemory)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleStrandMemory)->ArgName("used")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

void* operator new(std::size_t bytes) { return countedAlloc(bytes, alignof(std::max_align_t)); }
void* operator new[](std::size_t bytes) { return countedAlloc(bytes, alignof(std::max_align_t)); }
void* operator new(std::size_t bytes, std::align_val_t a) { return countedAlloc(bytes, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t bytes, std::align_val_t a) { return countedAlloc(bytes, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { countedFree(p, alignof(std::max_align_t)); }
void operator delete[](void* p) noexcept { countedFree(p, alignof(std::max_align_t)); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p, alignof(std::max_align_t)); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p, alignof(std::max_align_t)); }
void operator delete(void* p, std::align_val_t a) noexcept { countedFree(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { countedFree(p, static_cast<std::size_t>(a)); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { countedFree(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { countedFree(p, static_cast<std::size_t>(a)); }
