// A stage made by agc_create has its sets run on the global strand while a
// transceiver processes blocks with it on its own strand. Here one thread sets
// every property through the request path, extremes included, while another
// processes blocks: under the thread sanitizer any unsynchronised access shows
// up, and every block must come out finite whatever mix of values it read.
#include "dsp/agc/agc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace vc {
namespace {

TEST(agcConcurrency, SetsOnOneThreadWhileAnotherProcesses)
{
    auto stage = std::make_shared<agc>(nullptr);
    constexpr int blocks = 4000;
    std::atomic<bool> done{false};
    std::atomic<int> sets{0};

    std::thread setter([&] {
        const float inf = std::numeric_limits<float>::infinity();
        const float values[] = {0.0f, 0.01f, -0.5f, 1e30f, -inf, inf, std::numeric_limits<float>::quiet_NaN(), 80.0f};
        for (int k = 0; !done.load(std::memory_order_relaxed); ++k) {
            const float v = values[k % 8];
            stage->Attack.requestSet(v);
            stage->Decay.requestSet(values[(k + 1) % 8]);
            stage->Hang.requestSet(v * 1e6f);
            stage->MaxGain.requestSet(values[(k + 3) % 8]);
            stage->Volume.requestSet(values[(k + 5) % 8]);
            stage->Squelch.requestSet(k % 3 == 0 ? -10.0f : -180.0f);
            stage->ManualGain.requestSet(k % 2 ? 1e300 : double(v));
            stage->Enabled.requestSet(k % 5 != 0);
            sets.fetch_add(1, std::memory_order_relaxed);
        }
        // Settle on a known state for the last check.
        stage->Enabled.requestSet(false);
        stage->ManualGain.requestSet(0.0);
        stage->Volume.requestSet(1.0f);
    });

    int finiteBlocks = 0;
    for (int b = 0; b < blocks; ++b) {
        buff<float> block(512);
        for (std::uint32_t i = 0; i < block.size(); ++i) block[i] = (i % 7 == 0) ? 0.0f : 0.3f * std::sin(0.1f * float(i + b));
        stage->process(block, b % 11 == 0, b % 3 != 0, -20.0f);
        bool finite = true;
        for (const float x : block) finite = finite && std::isfinite(x);
        finiteBlocks += finite ? 1 : 0;
        ASSERT_TRUE(std::isfinite(stage->currentGain()));
    }
    done.store(true);
    setter.join();

    EXPECT_EQ(finiteBlocks, blocks);
    EXPECT_GT(sets.load(), 0);
    buff<float> block(2, 0.25f);
    stage->process(block, false, true, 0.0f);
    EXPECT_EQ(block[0], 0.25f);
}

} // namespace
} // namespace vc
