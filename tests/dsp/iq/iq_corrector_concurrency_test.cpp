// The tables all correctors share are built by whichever creation comes first;
// creations racing on several threads must build them once and all see them
// whole (the thread sanitizer run watches the first use).
#include "dsp/iq/iq_corrector.h"
#include "dsp/iq/iq_corrector_tables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vc {
namespace {

TEST(iqCorrectorConcurrency, FirstCreationsOnManyThreadsShareOneSetOfTables)
{
    constexpr int threads = 8;
    std::atomic<int> ready{0};
    std::vector<const float*> windows(threads), weights(threads);
    std::vector<float> centre(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < threads) {
            }
            iqCorrectorPtr c(iqCorrectorCreate(0.0f, 0.0f));
            windows[std::size_t(t)] = iqCorrectorWindow().data();
            weights[std::size_t(t)] = iqCorrectorBinWeights();
            centre[std::size_t(t)] = iqCorrectorWindow()[2047];
        });
    }
    for (auto& th : pool) th.join();
    for (int t = 1; t < threads; ++t) {
        EXPECT_EQ(windows[std::size_t(t)], windows[0]);
        EXPECT_EQ(weights[std::size_t(t)], weights[0]);
        EXPECT_EQ(centre[std::size_t(t)], centre[0]);
    }
    EXPECT_NEAR(centre[0], 1.0f, 1e-5);
}

} // namespace
} // namespace vc
