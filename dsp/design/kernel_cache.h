#pragma once
// Band-pass kernels that the transceivers and modes use all the time, designed and
// transformed once during init so that building one of their filters costs a
// lookup and shared copies instead of a design and three or four FFTs.
#include "dsp/design/kernel_partitions.h"

#include <cstdint>
#include <vector>

namespace vc {

struct kernelCacheEntry {
    float low;               // Hz
    float high;              // Hz
    std::int32_t rate;       // Hz the kernel was designed for
    std::int32_t size;       // taps
    std::int32_t partition;  // P, taps per partition
    kernelPartitionList partitions; // ceil(size / P) blocks of 2P points, element N - 1 - i = partition i
};

// designBandPass(low, high, rate, size, size) split into partitions of P.
kernelCacheEntry designKernelCacheEntry(float low, float high, std::int32_t rate, std::int32_t size,
                                        std::int32_t partition);

// Fills the cache with its 24 built-in bands, once per process: later calls do
// nothing. Runs as init's last step; tests may call it directly.
void buildKernelCache();

// The built cache, read-only and lock-free; empty until buildKernelCache has run.
const std::vector<kernelCacheEntry>& kernelCache();

// The cached entry of exactly these five values, or nullptr.
const kernelCacheEntry* findKernelCacheEntry(float low, float high, std::int32_t rate, std::int32_t size,
                                             std::int32_t partition);

} // namespace vc
