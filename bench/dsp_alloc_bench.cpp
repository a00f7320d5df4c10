// The pooled sample allocator against glibc malloc: one block taken and
// returned, a burst of 64 live blocks, and the same from 8 threads at once;
// plus the whole cost of making and dropping a 512-sample buffer.
#include "dsp/buffer/buff.h"
#include "dsp/buffer/pooled_allocator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// 512 complex samples and 4096 complex samples with their header.
constexpr std::size_t sizes[] = {4116, 32788};

// The block goes back before the next is taken, so at most one is live per thread; the release is
// given the same byte count as the allocation.
void pooledPair(benchmark::State& state)
{
    const auto bytes = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        void* p = vc::pooledAllocate(bytes);
        benchmark::DoNotOptimize(p);
        vc::pooledRelease(p, bytes);
    }
}

void mallocPair(benchmark::State& state)
{
    const auto bytes = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        void* p = std::malloc(bytes);
        // Letting the pointer escape stops the compiler from removing the malloc and free as an
        // unused pair.
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

void pooledBurst(benchmark::State& state)
{
    const auto bytes = static_cast<std::size_t>(state.range(0));
    void* live[64];
    for (auto _ : state) {
        // All 64 blocks are taken before the first is released, so one just freed cannot serve the
        // next request: at 32788 bytes a thread holds 2098432 bytes at the peak.
        for (auto& p : live) p = vc::pooledAllocate(bytes);
        benchmark::DoNotOptimize(live);
        for (auto* p : live) vc::pooledRelease(p, bytes);
    }
    // Items are blocks, so the item rate is per allocate and release pair, while the reported time
    // covers all 64.
    state.SetItemsProcessed(state.iterations() * 64);
}

void mallocBurst(benchmark::State& state)
{
    const auto bytes = static_cast<std::size_t>(state.range(0));
    void* live[64];
    for (auto _ : state) {
        for (auto& p : live) p = std::malloc(bytes);
        benchmark::DoNotOptimize(live);
        for (auto* p : live) std::free(p);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}

// The buffer is destroyed at the end of each pass, inside the timed loop, so its release is
// measured too.
void buffMakeAndDrop(benchmark::State& state)
{
    for (auto _ : state) {
        vc::buff<vc::complexf> b(512);
        benchmark::DoNotOptimize(b.data());
    }
}

void vectorMakeAndDrop(benchmark::State& state)
{
    for (auto _ : state) {
        // This constructor value-initialises all 512 elements, which is part of the measured time.
        std::vector<vc::complexf> v(512);
        benchmark::DoNotOptimize(v.data());
    }
}

// Needs a non-empty vector, since the result of min_element is dereferenced unchecked.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void blockSizes(benchmark::internal::Benchmark* b)
{
    for (std::size_t bytes : sizes) b->Arg(static_cast<long>(bytes));
    b->ComputeStatistics("min", fastest);
}

} // namespace

BENCHMARK(pooledPair)->Apply(blockSizes);
BENCHMARK(mallocPair)->Apply(blockSizes);
BENCHMARK(pooledBurst)->Apply(blockSizes);
BENCHMARK(mallocBurst)->Apply(blockSizes);
// Each thread has its own array of pointers, so up to 8 * 64 = 512 blocks are live at once.
BENCHMARK(pooledBurst)->Apply(blockSizes)->Threads(8);
BENCHMARK(mallocBurst)->Apply(blockSizes)->Threads(8);
BENCHMARK(buffMakeAndDrop)->ComputeStatistics("min", fastest);
BENCHMARK(vectorMakeAndDrop)->ComputeStatistics("min", fastest);
