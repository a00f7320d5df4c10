// The loop-back radio on a simulated clock: its worker thread is real, the
// strands are driven by the test, so every block it delivers is counted and
// read back in order.
#include "radios/test/test_radio.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/radio/mod_demod.h"
#include "core/radio/radio_harness.h"
#include "dsp/buffer/array_handle.h"
#include "support/log_capture.h"

namespace vc {
namespace {

// Atomic because the test moves the time while the radio's worker thread runs on it.
std::atomic<std::int64_t> simulatedNs{0};
std::int64_t simulatedClock() noexcept { return simulatedNs.load(); }

// The first sample of every IQ block a transceiver was sent, in order.
std::vector<complexf> heard;
// Owns the handle and deletes it once the sample is read. An empty block is recorded as (-1, -1),
// a value no test expects, so it shows up as a mismatch instead of passing for silence.
void onIQ(arrayHandle* h, double, int)
{
    const buff<complexf> b = arrayBuff<complexf>(h);
    heard.push_back(b.size() > 0 ? b[0] : complexf{-1.0f, -1.0f});
    delete h;
}
std::vector<std::int32_t> canTransmitNotices;
void onCanTransmit(std::int32_t v) { canTransmitNotices.push_back(v); }

class ConstantMode : public modDemod {
public:
    using modDemod::modDemod;
    void modulate(buff<complexf>, buff<complexf> out) override
    {
        for (complexf& z : out) z = complexf{0.5f, 0.0f};
    }
};

struct Loopback : ::testing::Test {
    // Declared before the radio, which is built on a strand from it, and therefore destroyed after
    // it.
    test::ParkedEngine engine;
    test::LogCapture log;
    std::shared_ptr<TestRadio> radio = std::make_shared<TestRadio>(engine.ownStrand(), &simulatedClock);

    Loopback()
    {
        simulatedNs = 0;
        heard.clear();
    }
    ~Loopback() override
    {
        // Only a running worker is stopped, since a stop without one writes a log line. The calls
        // after it run what is still queued before the members go.
        if (radio->workerRunning()) radio->stop();
        engine.settle(radio);
        engine.updates();
        engine.pool.runRenderUpdates();
    }

    // Moves the clock to `ms` after the start and waits until the worker has
    // delivered what fell due, running the strands as it goes.
    void advanceTo(std::int64_t ms)
    {
        simulatedNs = ms * 1'000'000;
        // 48 samples fall due per millisecond and only whole blocks of 512 count: 10 ms gives 480
        // / 512 = 0, 20 ms gives 1, 100 ms gives 4800 / 512 = 9. The radio counts from its start,
        // so this holds only if it was started at simulated time 0.
        const std::int64_t due = ms * 48 / 512;
        // The limit is in real time. The loop waits for exactly `due`, so a worker that delivers
        // too many blocks also ends in the failed assertion below.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (radio->blocksDone() != due && std::chrono::steady_clock::now() < end) {
            settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(radio->blocksDone(), due);
        settle();
    }
    // Runs the strands a pass at a time, taking the IQ notices between passes:
    // the render queue holds only 64.
    void settle()
    {
        for (bool progress = true; progress;) {
            progress = test::ParkedEngine::pass(radio);
            // The pass stands before `||` on purpose: the other way round, progress already made
            // would skip the remaining transceivers. The loop ends when a whole round finds
            // nothing to run.
            for (const auto& v : radio->vtrxs()) progress = test::ParkedEngine::pass(v) || progress;
            engine.pool.runRenderUpdates();
        }
    }
    // Adds a transceiver on the receiver's own frequency and starts it with its IQ going to
    // `heard`. The radio's strand must be settled before `back()` can find it.
    std::shared_ptr<vtrx> listener()
    {
        radio->addVtrx(TestRadio::receiverFrequency, 0, 0);
        engine.settle(radio);
        auto v = radio->vtrxs().back();
        v->start();
        v->SendIQ.requestSet(true);
        v->newIQ.bind(&onIQ);
        return v;
    }
};

TEST_F(Loopback, ItIsBornStoppedWithOneReceiverAndAnnouncesThatItTransmits)
{
    ASSERT_EQ(radio->receivers.size(), 1u);
    EXPECT_EQ(radio->receivers[0].frequency.load(), 14000000);
    EXPECT_EQ(radio->receivers[0].sampleRate.load(), 48000);
    EXPECT_TRUE(radio->vtrxs().empty());
    EXPECT_FALSE(radio->workerRunning());
    // The vector is global and the fixture does not clear it.
    canTransmitNotices.clear();
    radio->canTransmit.bind(&onCanTransmit, radio.get());
    engine.updates();
    EXPECT_EQ(canTransmitNotices, (std::vector<std::int32_t>{1}));
}

TEST_F(Loopback, AStartAddsADefaultTransceiverOnceAndAStartWhileRunningIsHarmless)
{
    radio->start();
    engine.settle(radio);
    ASSERT_EQ(radio->vtrxs().size(), 1u);
    EXPECT_EQ(radio->vtrxs()[0]->vfo.get(), 14000000);
    EXPECT_EQ(radio->vtrxs()[0]->receiverSlots[0].load(), 0);
    EXPECT_TRUE(radio->workerRunning());
    radio->start();
    engine.settle(radio);
    EXPECT_EQ(radio->vtrxs().size(), 1u);
    // Delivers 9 blocks, so that the zero at the end shows a reset count and not one that never
    // moved.
    advanceTo(100);
    radio->stop();
    EXPECT_FALSE(radio->workerRunning());
    radio->start();
    engine.settle(radio);
    EXPECT_EQ(radio->vtrxs().size(), 1u);
    EXPECT_EQ(radio->blocksDone(), 0); // counted afresh from each start
}

TEST_F(Loopback, SilenceComesAt48000SamplesPerSimulatedSecond)
{
    const auto v = listener();
    radio->start();
    // Small steps bring at most one block each. After a second 93 blocks are done, or 47616
    // samples, within one block of 48000.
    for (std::int64_t ms = 10; ms <= 1000; ms += 10) advanceTo(ms);
    const auto oneSecond = static_cast<std::int64_t>(radio->receivers[0].blocksCompleted.load()) * 512;
    EXPECT_NEAR(static_cast<double>(oneSecond), 48000.0, 512.0);
    // Late wake-ups lose nothing: the clock, not the sleep, sets the count.
    for (std::int64_t ms = 1500; ms <= 10000; ms += 500) advanceTo(ms);
    const auto tenSeconds = static_cast<std::int64_t>(radio->receivers[0].blocksCompleted.load()) * 512;
    EXPECT_NEAR(static_cast<double>(tenSeconds), 480000.0, 512.0);
    EXPECT_EQ(v->rxChunks(), radio->receivers[0].blocksCompleted.load());
    ASSERT_FALSE(heard.empty());
    for (const complexf& z : heard) ASSERT_EQ(z, complexf{});
}

TEST_F(Loopback, TransmittedBlocksComeBackInOrderAndThe129thWaitingIsDropped)
{
    const auto v = listener();
    radio->ptt.requestSet(true); // as the front end may, whoever transmits
    // Sent before the start, so nothing drains the queue meanwhile. Blocks carry the values 1 to
    // 130. It holds 128, and the newest two are the ones refused, as the values 1 to 128 read back
    // below show.
    for (int i = 0; i < 130; ++i) radio->transmit(buff<complexf>(512, complexf(static_cast<float>(i + 1), 0.0f)));
    EXPECT_EQ(radio->droppedBlocks(), 2u);
    radio->start();
    advanceTo(10);
    // Only one block is due by now, yet all 128 are expected: waiting transmissions are not held
    // to the clock's pace, and no silence is mixed in.
    advanceTo(20);
    ASSERT_EQ(heard.size(), 128u);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(heard[static_cast<std::size_t>(i)].real(), static_cast<float>(i + 1));
    // The transceiver is not keyed: the worker's requests asked it for nothing.
    EXPECT_EQ(v->txRequests(), 0u);
}

TEST_F(Loopback, BlocksWaitingWhenPttDropsComeBackBeforeTheSilence)
{
    listener();
    radio->start();
    advanceTo(100);
    // Drops the silence heard so far. The clock stands still until the next `advanceTo`, while PTT
    // goes on, three blocks are queued and PTT goes off again.
    heard.clear();
    radio->ptt.requestSet(true);
    for (int i = 1; i <= 3; ++i) radio->transmit(buff<complexf>(512, complexf(static_cast<float>(i), 0.0f)));
    radio->ptt.requestSet(false);
    advanceTo(200);
    // The three blocks and at least one of silence after them.
    ASSERT_GE(heard.size(), 4u);
    std::size_t first = 0;
    while (first < heard.size() && heard[first].real() == 0.0f) ++first;
    // Keeps the indexing below in range, and fails here if no block other than silence was heard.
    ASSERT_LE(first + 3, heard.size());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(heard[first + static_cast<std::size_t>(i)].real(), static_cast<float>(i + 1));
    for (std::size_t k = first + 3; k < heard.size(); ++k) EXPECT_EQ(heard[k], complexf{}) << k;
}

TEST_F(Loopback, AKeyedTransceiverHearsItsOwnTransmission)
{
    const auto v = listener();
    auto mode = std::make_shared<ConstantMode>(engine.global);
    // The level is compared exactly further down, so the constant 0.5 must not pass through a
    // filter.
    mode->useTxFilter = false;
    v->setModulation(mode);
    radio->start();
    engine.settle(radio);
    v->ptt.requestSet(true);
    engine.settle(radio);
    // Only the transceiver was keyed: the radio's own PTT has followed once the strands have run.
    ASSERT_TRUE(radio->ptt.get());
    for (std::int64_t ms = 100; ms <= 500; ms += 100) advanceTo(ms);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), complexf(0.5f, 0.0f)); // past the lead and the rise
    v->ptt.requestSet(false);
    // The worker must keep running after the key is let go, as the transceiver stops transmitting
    // only once its tail has been asked for.
    for (std::int64_t ms = 600; ms <= 1000; ms += 100) advanceTo(ms);
    EXPECT_FALSE(radio->ptt.get());
    EXPECT_FALSE(v->transmitting());
    EXPECT_EQ(heard.back(), complexf{});
}

TEST_F(Loopback, AStopBeforeAnyStartIsLoggedAndChangesNothing)
{
    radio->queueSetItem(setItem([r = radio] { r->stop(); }, "Radio.stop()"));
    engine.pass(radio);
    int logged = 0;
    // Each comparison adds 0 or 1, so this counts the matching lines and would also catch a
    // message logged twice.
    for (const auto& line : log.lines()) logged += line.find("TestRadio stop without a worker") != std::string::npos;
    EXPECT_EQ(logged, 1);
    EXPECT_FALSE(radio->workerRunning());
    EXPECT_FALSE(radio->started());
    EXPECT_TRUE(radio->vtrxs().empty());
    EXPECT_FALSE(radio->strand()->isScheduled());
}

} // namespace
} // namespace vc
