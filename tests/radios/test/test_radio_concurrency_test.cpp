// The loop-back radio's worker against the front end: transceivers added,
// keyed, released and removed and the radio started and stopped while the
// worker feeds receiver 0 and asks the keyed one for samples. Afterwards no
// transceiver is left transmitting and the radio is unkeyed; a radio released
// while its worker runs goes cleanly, whichever thread lets go last.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include "core/radio/mod_demod.h"
#include "core/radio/vtrx.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "radios/test/test_radio.h"
#include "support/log_capture.h"
#include "support/pool_wait.h"

namespace vc {
namespace {

using test::waitFor;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// Sanitizer instrumentation slows the code down a lot, so those builds run fewer rounds of both
// tests.
constexpr int operations = 400;
constexpr int releases = 10;
#else
constexpr int operations = 2000;
constexpr int releases = 30;
#endif

audioDeviceDefaults noDevices() { return {0, 0}; }

// Fills each output sample with 0.5 whatever the audio holds, so a keyed transceiver has a signal
// to send without any input.
class ConstantMode : public modDemod {
public:
    using modDemod::modDemod;
    void modulate(buff<complexf>, buff<complexf> out) override
    {
        for (complexf& z : out) z = complexf{0.5f, 0.0f};
    }
};

// Guards both vectors below, which grow together: one entry each per announced transceiver.
std::mutex addedLock;
std::vector<std::shared_ptr<vtrx>> added;
std::vector<objectHandle*> handles;
// The handle is the test's to delete. It is kept until the end of the test, next to a shared_ptr
// that keeps the transceiver alive even after its removal.
void onAdded(objectHandle* h, std::int64_t, std::int32_t, std::int32_t)
{
    std::lock_guard guard(addedLock);
    added.push_back(std::static_pointer_cast<vtrx>(h->object));
    handles.push_back(h);
}
// Returns a copy, so callers walk the list without holding the lock. Entries are only appended
// while the test runs, so an index into an earlier copy still fits a later one.
std::vector<std::shared_ptr<vtrx>> known()
{
    std::lock_guard guard(addedLock);
    return added;
}

std::atomic<int> deletions{0};
void onDeleted(std::int32_t) { deletions.fetch_add(1); }

struct Pool {
    test::LogCapture log;
    sothreadPool pool{4};
    std::shared_ptr<syncTask> global = std::make_shared<syncTask>(&pool);
    Pool()
    {
        spdlog::set_level(spdlog::level::err);
        setAudioDefaultsSource(&noDevices);
    }
    ~Pool() { setAudioDefaultsSource(nullptr); }

    // Waits until `body` has run on the object's strand, which relies on the strand running its
    // items in the order they were queued. A timeout is a fatal failure, but ASSERT_TRUE returns
    // from this function only: the calling test goes on.
    template <class F>
    void fence(const std::shared_ptr<asyncObject>& object, F body, const char* name)
    {
        std::atomic<bool> reached{false};
        object->queueSetItem(setItem(body, name));
        object->queueSetItem(setItem([&reached] { reached.store(true); }, "test.fence"));
        ASSERT_TRUE(waitFor(pool, [&] { return reached.load(); }));
    }
};

TEST(TestRadioUnderLoad, TheWorkerAgainstAddRemovePttStartAndStop)
{
    Pool p;
    auto radio = std::make_shared<TestRadio>(std::make_shared<syncTask>(&p.pool));
    radio->vtrxAdded.bind(&onAdded);
    radio->queueSetItem(setItem([radio] { radio->start(); }, "Radio.start()"));
    ASSERT_TRUE(waitFor(p.pool, [] { return !known().empty(); }));

    std::vector<std::shared_ptr<vtrx>> alive;
    // Index of the first announced transceiver not yet given a mode and started. Each one enters
    // `alive`, and so can be keyed or removed, only after those two items are queued.
    std::size_t seen = 0;
    // The fixed seed makes the drawn numbers repeat from run to run. What they lead to still
    // varies, since the size of `alive` depends on the threads' timing.
    std::mt19937 random(4711);
    for (int i = 0; i < operations; ++i) {
        const auto list = known();
        for (; seen < list.size(); ++seen) {
            const auto v = list[seen];
            auto mode = std::make_shared<ConstantMode>(p.global);
            v->queueSetItem(setItem([v, mode] { v->setModulation(mode); }, "vtrx.setModulation()"));
            v->queueSetItem(setItem([v] { v->start(); }, "vtrx.start()"));
            alive.push_back(v);
        }
        // With 2 to 7 alive, of the 20 values 0-1 add, 2-11 set or clear PTT, 12-14 remove, 15-16
        // stop and 17-19 start. From 8 up, 0-1 fall through to PTT. Below 2 it adds whatever was
        // drawn, which also keeps the `% alive.size()` further down from dividing by zero.
        const unsigned what = random() % 20;
        if (alive.size() < 2 || (what < 2 && alive.size() < 8)) {
            radio->queueSetItem(setItem([radio] { radio->addVtrx(14000000, 0, 0); }, "Radio.addVtrx()"));
        } else if (what < 12) {
            const auto& v = alive[random() % alive.size()];
            const bool on = random() % 2 == 0;
            v->queueSetItem(setItem([v, on] { v->ptt.requestSet(on); }, "vtrx.ptt.set"));
        } else if (what < 15) {
            const auto at = alive.begin() + static_cast<std::ptrdiff_t>(random() % alive.size());
            // A copy, not a reference as in the PTT branch: the erase would leave a reference
            // pointing at another element or past the end.
            const auto v = *at;
            alive.erase(at);
            // Queued ahead of the removal, so that the key is let go first.
            v->queueSetItem(setItem([v] { v->ptt.requestSet(false); }, "vtrx.ptt.set"));
            v->queueSetItem(setItem([v] { v->remove(); }, "vtrx.remove()"));
        } else if (what < 17) {
            radio->queueSetItem(setItem([radio] { radio->stop(); }, "Radio.stop()"));
        } else {
            radio->queueSetItem(setItem([radio] { radio->start(); }, "Radio.start()"));
        }
        p.pool.runUpdates();
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
        // Every 32nd round waits for the radio's strand to catch up, which bounds the backlog of
        // queued items.
        if (i % 32 == 31) p.fence(radio, [] {}, "test.pause");
    }
    // Every key let go, the radio running so that it asks for the tails, then stopped.
    for (const auto& v : alive) p.fence(v, [v] { v->ptt.requestSet(false); }, "vtrx.ptt.set");
    p.fence(radio, [radio] { radio->start(); }, "Radio.start()");
    ASSERT_TRUE(waitFor(p.pool, [&] { return radio->receivers[0].blocksCompleted.load() > 20; })); // the feed runs
    ASSERT_TRUE(waitFor(p.pool, [&] {
        // Goes through `known()` rather than `alive`, so that the transceivers removed along the
        // way are checked too.
        for (const auto& v : known())
            if (v->transmitting()) return false;
        return !radio->ptt.get();
    }));
    p.fence(radio, [radio] { radio->stop(); }, "Radio.stop()");
    EXPECT_FALSE(radio->workerRunning());
    EXPECT_EQ(p.log.count("Can't queue seq process"), 0);
    EXPECT_EQ(p.log.count("Can't queue property set"), 0);

    // The globals would outlive the local pool, so the handles and the references in `added` are
    // let go here, while `p` still exists.
    radio.reset();
    std::lock_guard guard(addedLock);
    for (auto* h : handles) delete h;
    handles.clear();
    added.clear();
}

TEST(TestRadioUnderLoad, ARadioReleasedWhileItsWorkerRunsGoesCleanly)
{
    Pool p;
    deletions = 0;
    for (int i = 0; i < releases; ++i) {
        auto radio = std::make_shared<TestRadio>(std::make_shared<syncTask>(&p.pool));
        radio->Deleted.bind(&onDeleted);
        radio->queueSetItem(setItem([radio] { radio->start(); }, "Radio.start()"));
        // Odd rounds key the transceiver. This item is queued behind the start, which adds the
        // transceiver that `front()` needs.
        if (i % 2 == 1) {
            // Keyed: the worker posts to the transceiver as well as to the radio.
            radio->queueSetItem(setItem([radio] { radio->vtrxs().front()->ptt.requestSet(true); }, "test.key"));
        }
        ASSERT_TRUE(waitFor(p.pool, [&] { return radio->blocksDone() > 0; }));
        // Spreads the release over 0 to 9.5 ms after the first block was seen, in steps of 0.5 ms,
        // so that it meets the worker at different points.
        std::this_thread::sleep_for(std::chrono::microseconds(500 * (i % 20)));
        radio.reset(); // the front end's release
        // The count runs on across rounds, so round `i` waits for `i + 1` deletions. Each radio
        // must be gone before the next one is made.
        ASSERT_TRUE(waitFor(p.pool, [&] { return deletions.load() == i + 1; })) << i;
    }
}

} // namespace
} // namespace vc
