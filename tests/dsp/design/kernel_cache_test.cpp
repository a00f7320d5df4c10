/*
 * Follows the kernel cache from empty to full: the start-up steps must fill it in table order, a
 * second build must add nothing, and the stored partitions must equal ones made afresh from the
 * band-pass design. The cache is state shared by the whole process, so the first test needs to run
 * before anything else has filled it. The later cache test builds it itself and passes in either
 * order. The last test checks the partitioning on five taps, small enough to work out by hand.
 */
#include "dsp/design/kernel_cache.h"

#include "dsp/design/band_pass.h"
#include "frame/runtime/startup_steps.h"

#include <gtest/gtest.h>

#include <array>

namespace vc {
namespace {

struct expectedEntry {
    float low;
    float high;
    std::int32_t rate;
    std::int32_t size;
};

// The order counts: entries are compared by index, and the tests below pick rows 0, 6, 17 and 21
// by number.
constexpr std::array<expectedEntry, 24> table = {{
    {-3000, 3000, 48000, 1536},   {-3000, 6000, 48000, 1536}, {1360, 1640, 48000, 1536},
    {100, 5000, 48000, 1536},     {0, 3000, 48000, 1536},     {150, 3000, 48000, 1536},
    {150, 3000, 48000, 2048},     {50, 3100, 48000, 1536},    {-3000, -150, 48000, 1536},
    {-3000, -150, 48000, 2048},   {-3100, -50, 48000, 1536},  {-2900, -250, 48000, 1536},
    {-2900, -250, 48000, 2048},   {-50, 3200, 48000, 1536},   {-50, 3200, 48000, 2048},
    {200, 2500, 48000, 1536},     {-250, 250, 48000, 1536},   {-15000, 15000, 48000, 1536},
    {-20000, 20000, 48000, 1536}, {300, 3000, 48000, 1536},   {300, 3000, 48000, 2048},
    {-90000, 90000, 384000, 1536}, {-8000, 8000, 48000, 1536}, {-12000, 12000, 48000, 1536},
}};

// init runs the registered start-up steps as its last step; running them here
// must fill the cache exactly as init does.
TEST(KernelCache, InitStepFillsTheTableInOrder)
{
    EXPECT_TRUE(kernelCache().empty());
    EXPECT_EQ(findKernelCacheEntry(-3000, 3000, 48000, 1536, 512), nullptr);
    runStartupSteps();
    const auto& cache = kernelCache();
    ASSERT_EQ(cache.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cache[i].low, table[i].low);
        EXPECT_EQ(cache[i].high, table[i].high);
        EXPECT_EQ(cache[i].rate, table[i].rate);
        EXPECT_EQ(cache[i].size, table[i].size);
        EXPECT_EQ(cache[i].partition, 512);
        // 1536 taps give 3 partitions and 2048 give 4, each transformed at twice its length, so
        // 1024 bins.
        ASSERT_EQ(cache[i].partitions.size(), std::size_t(table[i].size / 512));
        for (const auto& p : cache[i].partitions) EXPECT_EQ(p.size(), 1024u);
    }
    EXPECT_EQ(cache[21].rate, 384000);

    buildKernelCache();
    EXPECT_EQ(kernelCache().size(), table.size());
}

TEST(KernelCache, EntriesArePartitionsOfTheDesign)
{
    buildKernelCache();
    // One 1536-tap entry, one of 2048 taps and the one at 384 kHz.
    for (std::size_t i : {0u, 6u, 21u}) {
        const kernelCacheEntry& entry = kernelCache()[i];
        const auto size = std::uint32_t(entry.size);
        const auto expected = makeKernelPartitions(designBandPass(entry.low, entry.high, entry.rate, size, size), 512,
                                                   partitionCount(size, 512));
        ASSERT_EQ(expected.size(), entry.partitions.size());
        for (std::size_t p = 0; p < expected.size(); ++p)
            for (std::uint32_t k = 0; k < 1024; ++k) ASSERT_EQ(expected[p][k], entry.partitions[p][k]) << i << " " << p;
    }
    // The lookup returns the cached entry itself, not a copy. The two misses after it differ from
    // a stored entry in the rate alone and in the partition alone.
    EXPECT_EQ(findKernelCacheEntry(-15000, 15000, 48000, 1536, 512), &kernelCache()[17]);
    EXPECT_EQ(findKernelCacheEntry(-15000, 15000, 384000, 1536, 512), nullptr);
    EXPECT_EQ(findKernelCacheEntry(-3000, 3000, 48000, 1536, 256), nullptr);
}

TEST(KernelPartitions, ReversedOrderScaledAndPadded)
{
    // 5 taps in partitions of 2: partition i is element N - 1 - i, the last one padded.
    buff<complexf> taps(5);
    for (std::uint32_t i = 0; i < 5; ++i) taps[i] = complexf(float(i + 1), 0.0f);
    const auto parts = makeKernelPartitions(taps, 2, partitionCount(5, 2));
    ASSERT_EQ(parts.size(), 3u);
    // Bin 0 of each 4-point transform is the sum of its taps over 2P = 4.
    EXPECT_FLOAT_EQ(parts[2][0].real(), (1 + 2) / 4.0f);
    EXPECT_FLOAT_EQ(parts[1][0].real(), (3 + 4) / 4.0f);
    EXPECT_FLOAT_EQ(parts[0][0].real(), 5 / 4.0f);
    // A lone tap at the start of its block has a flat spectrum, so bin 1 equals bin 0; at another
    // position bin 1 would be rotated.
    EXPECT_FLOAT_EQ(parts[0][1].real(), 5 / 4.0f);
    EXPECT_EQ(partitionCount(0, 512), 0u);
    EXPECT_EQ(partitionCount(1536, 0), 0u);
    EXPECT_EQ(partitionCount(1537, 512), 4u);
}

} // namespace
} // namespace vc
