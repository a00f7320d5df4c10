// A radio fed from its own receive thread as fast as the transceivers take the
// blocks, while the front end adds, retunes and removes transceivers and starts
// and stops the radio: no block is lost or delivered twice, and no task is
// dropped. The permanent transceiver shares receiver 0 with everyone near it and
// must see every block that receiver completed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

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
constexpr int operations = 600;
#else
constexpr int operations = 3000;
#endif

audioDeviceDefaults noDevices() { return {0, 0}; }

std::mutex addedLock;
std::vector<std::shared_ptr<vtrx>> everAdded;
std::vector<objectHandle*> handles;
void onAdded(objectHandle* h, std::int64_t, std::int32_t, std::int32_t)
{
    std::lock_guard guard(addedLock);
    everAdded.push_back(std::static_pointer_cast<vtrx>(h->object));
    handles.push_back(h);
}

std::uint64_t totalReceived()
{
    std::lock_guard guard(addedLock);
    std::uint64_t sum = 0;
    for (const auto& v : everAdded) sum += v->rxChunks();
    return sum;
}

std::vector<std::shared_ptr<vtrx>> known()
{
    std::lock_guard guard(addedLock);
    return everAdded;
}

TEST(RadioUnderLoad, EveryBlockReachesEveryListenerExactlyOnce)
{
    test::LogCapture log;
    spdlog::set_level(spdlog::level::err); // the streams' info lines would swamp the capture
    setAudioDefaultsSource(&noDevices);
    sothreadPool pool{4};
    auto radio = std::make_shared<test::ToneRadio>(std::make_shared<syncTask>(&pool), 7012000, 0.5f);
    radio->maxHwReceivers.requestSet(3);
    radio->vtrxAdded.bind(&onAdded);

    radio->queueSetItem(setItem([radio] { radio->addVtrx(7012000, 0, 1); }, "Radio.addVtrx()"));
    ASSERT_TRUE(waitFor(pool, [] { return !known().empty(); }));
    const std::shared_ptr<vtrx> permanent = known().front();

    // Back-pressure, so that no strand queue can fill however the workers are scheduled.
    // The feeder may still be in this check after the test has let go of its
    // references: it holds what it reads itself, all of which lives as long as the radio.
    const hwReceiver& first = radio->receivers[0];
    radio->mayFeed = [&first, permanent, feeder = radio.get()] {
        return first.blocksCompleted.load() - permanent->rxChunks() < 64 &&
               feeder->postedChunks() - totalReceived() < 256;
    };
    radio->queueSetItem(setItem([radio] { radio->start(); }, "Radio.start()"));

    // The front end's own view: the transceivers it has been told of and not removed.
    std::vector<std::shared_ptr<vtrx>> alive;
    std::size_t seen = 1;
    std::mt19937 random(12345);
    const auto frequency = [&] { return 6950000 + static_cast<std::int64_t>(random() % 200000); };
    for (int i = 0; i < operations; ++i) {
        const auto list = known();
        for (; seen < list.size(); ++seen) alive.push_back(list[seen]);
        const unsigned what = random() % 20;
        if (alive.size() < 3 || (what < 2 && alive.size() < 12)) {
            const std::int64_t f = frequency();
            radio->queueSetItem(setItem([radio, f] { radio->addVtrx(f, 0, 0); }, "Radio.addVtrx()"));
        } else if (what < 12) {
            const auto& v = alive[random() % alive.size()];
            const std::int64_t f = frequency();
            v->queueSetItem(setItem([v, f] { v->vfo.requestSet(f); }, "vtrx.vfo.set"));
        } else if (what < 15) {
            const auto& v = alive[random() % alive.size()];
            const std::int32_t w = 500 + static_cast<std::int32_t>(random() % 5000);
            v->queueSetItem(setItem([v, w] { v->setRxFilter(-w, w); }, "vtrx.setRxFilter()"));
        } else if (what < 18) {
            const auto at = alive.begin() + static_cast<std::ptrdiff_t>(random() % alive.size());
            const auto v = *at;
            alive.erase(at);
            v->queueSetItem(setItem([v] { v->remove(); }, "vtrx.remove()"));
        } else if (what == 18) {
            radio->queueSetItem(setItem([radio] { radio->stop(); }, "Radio.stop()"));
        } else {
            radio->queueSetItem(setItem([radio] { radio->start(); }, "Radio.start()"));
        }
        pool.runUpdates();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        // A front end waits for its radio now and then; a sanitizer build is slow
        // enough that requests could otherwise outrun the strands' rings.
        if (i % 32 == 31) {
            std::atomic<bool> reached{false};
            radio->queueSetItem(setItem([&reached] { reached.store(true); }, "test.fence"));
            ASSERT_TRUE(waitFor(pool, [&] { return reached.load(); }));
        }
    }
    // Until the last stop itself has run, a start queued before it may still
    // restart the feed: wait for the request behind it, not for a quiet moment.
    std::atomic<bool> stopped{false};
    radio->queueSetItem(setItem([radio] { radio->stop(); }, "Radio.stop()"));
    radio->queueSetItem(setItem([&stopped] { stopped.store(true); }, "test.fence"));
    ASSERT_TRUE(waitFor(pool, [&] { return stopped.load(); }));
    ASSERT_FALSE(radio->running());
    ASSERT_TRUE(waitFor(pool, [&] {
        return permanent->rxChunks() == first.blocksCompleted.load() && totalReceived() == radio->postedChunks();
    })) << permanent->rxChunks() << " of " << first.blocksCompleted.load() << ", " << totalReceived() << " of "
        << radio->postedChunks();

    EXPECT_GT(first.blocksCompleted.load(), 20u); // the feeder did run
    EXPECT_GT(known().size(), 10u);
    EXPECT_EQ(log.count("Can't queue seq process"), 0);
    EXPECT_EQ(log.count("Can't queue property set"), 0);
    EXPECT_EQ(log.count("Too many threads accessing mpsc queue"), 0);

    radio.reset();
    std::lock_guard guard(addedLock);
    for (auto* h : handles) delete h;
    handles.clear();
    everAdded.clear();
    setAudioDefaultsSource(nullptr);
}

} // namespace
} // namespace vc
