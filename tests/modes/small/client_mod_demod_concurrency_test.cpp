// The client mode made on one strand, its blocks handed over from a worker
// while the front end's thread drains the notices and binds and clears the
// callback: every block arrives at most once, in order, and every copy is
// either the front end's or freed.
#include "modes/client/client_mod_demod.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/buffer/array_handle.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "support/pool_wait.h"

namespace vc {
namespace {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int blocks = 2000;
#else
constexpr int blocks = 20000;
#endif

std::vector<int> sequence;
void onChunk(arrayHandle* h, int n)
{
    const buff<complexf> b = arrayBuff<complexf>(h);
    if (b.size() == 64 && b[5] == complexf(float(n), 5.0f)) sequence.push_back(n);
    delete h;
}

TEST(ClientConcurrency, BlocksFromAWorkerReachTheFrontEndInOrder)
{
    sothreadPool pool{2};
    auto strand = std::make_shared<syncTask>(&pool);
    auto mode = std::make_shared<clientModDemod>(strand);
    std::atomic<int> done{0};
    std::atomic<int> rounds{0};
    std::thread transceiver([&] {
        for (int n = 0; n < blocks; ++n) {
            // The second half waits for the front end's last bind, which a fast
            // worker would otherwise finish before.
            while (n == blocks / 2 && rounds.load() <= 60) std::this_thread::yield();
            buff<complexf> iq(64);
            for (std::uint32_t i = 0; i < 64; ++i) iq[i] = complexf(float(n), float(i));
            const buff<float> audio = mode->demodulate(iq);
            if (audio.size() == 64 && audio[5] == float(n)) done.fetch_add(1);
        }
    });
    // The front end binds late and clears the callback for a while on the way.
    for (int round = 0; done.load() < blocks; ++round) {
        if (round == 3) mode->rxChunk.bind(&onChunk);
        if (round == 50) mode->rxChunk.bind(nullptr);
        if (round == 60) mode->rxChunk.bind(&onChunk);
        pool.runUpdates();
        rounds.store(round);
        std::this_thread::yield();
    }
    transceiver.join();
    ASSERT_TRUE(test::waitFor(pool, [&] { return mode->chunks() == std::uint32_t(blocks); }));
    pool.runUpdates();
    EXPECT_EQ(done.load(), blocks);
    ASSERT_FALSE(sequence.empty());
    EXPECT_EQ(sequence.back(), blocks - 1) << "the last block arrives once the callback is back";
    for (std::size_t i = 1; i < sequence.size(); ++i) ASSERT_LT(sequence[i - 1], sequence[i]) << i;
}

} // namespace
} // namespace vc
