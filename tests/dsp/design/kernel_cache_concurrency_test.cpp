// Filters built on several workers while the cache is being filled either miss
// (and design their kernel) or find a complete entry; both give the same filter.
#include "dsp/design/kernel_cache.h"

#include "dsp/filter/fft_filter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vc {
namespace {

std::vector<complexf> impulseResponse(fftFilter& filter)
{
    std::vector<complexf> y;
    for (int block = 0; block < 3; ++block) {
        buff<complexf> input = filter.inputView();
        input.fill(complexf(0.0f, 0.0f));
        if (block == 0) input[0] = complexf(1.0f, 0.0f);
        filter.process();
        y.insert(y.end(), filter.outputView().begin(), filter.outputView().end());
    }
    return y;
}

TEST(KernelCacheConcurrency, FiltersDuringTheBuildMatchTheCachedOnes)
{
    constexpr int threads = 6;
    std::vector<std::vector<complexf>> responses(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            if (t % 2 == 0) buildKernelCache();
            fftFilter filter(150, 3000, 48000, 1536, 512);
            responses[std::size_t(t)] = impulseResponse(filter);
            EXPECT_EQ(kernelCache().empty() || kernelCache().size() == 24, true);
        });
    for (auto& w : workers) w.join();

    ASSERT_EQ(kernelCache().size(), 24u);
    fftFilter cached(150, 3000, 48000, 1536, 512);
    ASSERT_EQ(cached.partitions()[0].data(), findKernelCacheEntry(150, 3000, 48000, 1536, 512)->partitions[0].data());
    const std::vector<complexf> expected = impulseResponse(cached);
    for (const auto& r : responses) EXPECT_EQ(r, expected);
}

} // namespace
} // namespace vc
