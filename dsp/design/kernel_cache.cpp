#include "dsp/design/kernel_cache.h"

#include "dsp/design/band_pass.h"
#include "frame/runtime/startup_steps.h"

#include <array>
#include <atomic>
#include <mutex>

namespace vc {

namespace {

struct builtInBand {
    float low;
    float high;
    std::int32_t rate;
    std::int32_t size;
};

constexpr std::int32_t builtInPartition = 512;

// The receive and transmit filters of the transceivers and the modes at 48 kHz,
// and the wide FM band at 384 kHz.
constexpr std::array<builtInBand, 24> builtInBands = {{
    {-3000, 3000, 48000, 1536},   {-3000, 6000, 48000, 1536}, {1360, 1640, 48000, 1536},
    {100, 5000, 48000, 1536},     {0, 3000, 48000, 1536},     {150, 3000, 48000, 1536},
    {150, 3000, 48000, 2048},     {50, 3100, 48000, 1536},    {-3000, -150, 48000, 1536},
    {-3000, -150, 48000, 2048},   {-3100, -50, 48000, 1536},  {-2900, -250, 48000, 1536},
    {-2900, -250, 48000, 2048},   {-50, 3200, 48000, 1536},   {-50, 3200, 48000, 2048},
    {200, 2500, 48000, 1536},     {-250, 250, 48000, 1536},   {-15000, 15000, 48000, 1536},
    {-20000, 20000, 48000, 1536}, {300, 3000, 48000, 1536},   {300, 3000, 48000, 2048},
    {-90000, 90000, 384000, 1536}, {-8000, 8000, 48000, 1536}, {-12000, 12000, 48000, 1536},
}};

// Never destroyed: workers still look kernels up (a transceiver made or a filter
// set a moment ago) while exit() tears the static objects down.
std::vector<kernelCacheEntry>& cacheStorage()
{
    static auto& entries = *new std::vector<kernelCacheEntry>;
    return entries;
}

// Readers look at the entries only once this is set (release after the last
// entry), so a filter built while the cache is still being filled simply misses.
std::atomic<bool>& cacheBuilt()
{
    static std::atomic<bool> built{false};
    return built;
}

const std::vector<kernelCacheEntry>& emptyCache()
{
    static const auto& none = *new std::vector<kernelCacheEntry>;
    return none;
}

StartupStep buildKernels{"kernel cache", &buildKernelCache};

} // namespace

kernelCacheEntry designKernelCacheEntry(float low, float high, std::int32_t rate, std::int32_t size,
                                        std::int32_t partition)
{
    const auto taps = static_cast<std::uint32_t>(size < 0 ? 0 : size);
    const auto p = static_cast<std::uint32_t>(partition < 0 ? 0 : partition);
    const buff<complexf> kernel = designBandPass(low, high, rate, taps, taps);
    return {low, high, rate, size, partition, makeKernelPartitions(kernel, p, partitionCount(taps, p))};
}

void buildKernelCache()
{
    static std::once_flag once;
    std::call_once(once, [] {
        auto& entries = cacheStorage();
        entries.reserve(builtInBands.size());
        for (const auto& band : builtInBands)
            entries.push_back(designKernelCacheEntry(band.low, band.high, band.rate, band.size, builtInPartition));
        cacheBuilt().store(true, std::memory_order_release);
    });
}

const std::vector<kernelCacheEntry>& kernelCache()
{
    return cacheBuilt().load(std::memory_order_acquire) ? cacheStorage() : emptyCache();
}

const kernelCacheEntry* findKernelCacheEntry(float low, float high, std::int32_t rate, std::int32_t size,
                                             std::int32_t partition)
{
    for (const auto& entry : kernelCache())
        if (entry.low == low && entry.high == high && entry.rate == rate && entry.size == size &&
            entry.partition == partition)
            return &entry;
    return nullptr;
}

} // namespace vc
