// Eight transceivers run their receive chains on a 192 kHz tone radio fed from its
// own thread, on a real pool, while the front end retunes them and swaps their
// modes: every block posted is taken once, and every 2048 samples (decimated by
// 4) make exactly one filter block, so no block was run twice or skipped.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include "core/radio/proxy_mod_demod.h"
#include "core/radio/vtrx.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "support/log_capture.h"
#include "support/pool_wait.h"
#include "support/tone_radio.h"

namespace vc {
namespace {

using test::waitFor;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int operations = 400;
#else
constexpr int operations = 2000;
#endif

audioDeviceDefaults noDevices() { return {0, 0}; }

// Runs `body` on the object's strand and waits for it.
template <class Body>
bool onStrand(sothreadPool& pool, const std::shared_ptr<asyncObject>& object, Body body)
{
    std::atomic<bool> done{false};
    object->queueSetItem(setItem(
        [&] {
            body();
            done.store(true);
        },
        "test.fence"));
    return waitFor(pool, [&] { return done.load(); });
}

TEST(RxChainUnderLoad, EachTransceiverFiltersEveryBlockOnceWhileRetunedAndSwapped)
{
    test::LogCapture log;
    spdlog::set_level(spdlog::level::err);
    setAudioDefaultsSource(&noDevices);
    sothreadPool pool{4};
    auto global = std::make_shared<syncTask>(&pool);
    auto radio = std::make_shared<test::ToneRadio>(std::make_shared<syncTask>(&pool), 14003000, 0.1f, 192000, 14000000);
    radio->packet = 500;

    ASSERT_TRUE(onStrand(pool, radio, [&] {
        for (int k = 0; k < 8; ++k) radio->addVtrx(14001000 + 1000 * k, 0, 0);
    }));
    std::vector<std::shared_ptr<vtrx>> list;
    ASSERT_TRUE(onStrand(pool, radio, [&] { list = radio->vtrxs(); }));
    ASSERT_EQ(list.size(), 8u);
    for (const auto& v : list) {
        auto mode = std::make_shared<proxyModDemod>(global);
        ASSERT_TRUE(onStrand(pool, v, [v, mode] {
            v->setModulation(mode);
            v->start();
        }));
    }

    const auto received = [&list] {
        std::uint64_t sum = 0;
        for (const auto& v : list) sum += v->rxChunks();
        return sum;
    };
    // Back-pressure: the next packet waits until the radio's strand has handed on
    // every full block and the transceivers are not far behind, so no strand's
    // queue can fill however slowly the workers run.
    radio->mayFeed = [feeder = radio.get(), &received] {
        return !feeder->strand()->isScheduled() && feeder->postedChunks() - received() < 256;
    };
    ASSERT_TRUE(onStrand(pool, radio, [&] { radio->start(); }));

    std::mt19937 random(777);
    // The changes go on until the feeder has made some blocks as well: a loaded
    // sanitizer run may be slow to start it.
    const auto fed = [&radio] { return radio->receivers[0].blocksCompleted.load() > 20u; };
    for (int i = 0; i < operations || (!fed() && i < 100 * operations); ++i) {
        const auto& v = list[random() % list.size()];
        if (random() % 4 == 0) {
            auto mode = std::make_shared<proxyModDemod>(global);
            v->queueSetItem(setItem([v, mode] { v->setModulation(mode); }, "vtrx.setModulation()"));
        } else {
            const std::int64_t f = 13985000 + static_cast<std::int64_t>(random() % 30000);
            v->queueSetItem(setItem([v, f] { v->vfo.requestSet(f); }, "vtrx.vfo.set"));
        }
        pool.runUpdates();
        pool.runRenderUpdates();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (i % 32 == 31) {
            ASSERT_TRUE(onStrand(pool, radio, [] {}));
        }
    }
    // Only the feeding thread is stopped here (it returns once the thread has left
    // its loop): the radio's own stop would stop the transceivers ahead of the
    // blocks still queued for them.
    radio->stopRadio();
    ASSERT_TRUE(waitFor(pool, [&] { return received() == radio->postedChunks(); }));

    const std::uint64_t blocks = radio->receivers[0].blocksCompleted.load();
    EXPECT_GT(blocks, 20u);
    for (const auto& v : list) {
        std::uint64_t chunks = 0;
        std::uint64_t filtered = 0;
        ASSERT_TRUE(onStrand(pool, v, [&] {
            chunks = v->rxChunks();
            filtered = v->filterBlocks();
        }));
        // A retune the receiver cannot follow leaves a transceiver out of some blocks.
        EXPECT_LE(chunks, blocks);
        // Every 2048-sample block makes one filter block; the receiver's first block
        // has 512 samples, which make a quarter of one.
        EXPECT_TRUE(filtered == chunks || filtered == chunks - 1) << filtered << " of " << chunks;
    }
    EXPECT_EQ(log.count("Can't queue seq process"), 0);
    EXPECT_EQ(log.count("Can't queue property set"), 0);

    ASSERT_TRUE(onStrand(pool, radio, [&] { radio->stop(); }));
    ASSERT_TRUE(waitFor(pool, [&] { return !radio->running(); }));
    list.clear();
    radio.reset();
    setAudioDefaultsSource(nullptr);
}

} // namespace
} // namespace vc
