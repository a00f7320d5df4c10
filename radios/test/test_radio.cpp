#include "radios/test/test_radio.h"

#include <algorithm>
#include <system_error>

#include "core/radio/vtrx.h"

namespace vc {

TestRadio::TestRadio(std::shared_ptr<syncTask> strand, monotonicClock clock)
    : Radio(std::move(strand)), clock_(clock != nullptr ? clock : steadyClockNs)
{
    if (hwReceiver* r = receivers.append(receiverFrequency)) r->sampleRate = receiverRate;
    canTransmit.set(true, true);
}

TestRadio::~TestRadio()
{
    running_ = false;
    if (worker_.joinable()) {
        if (worker_.get_id() == std::this_thread::get_id())
            worker_.detach();
        else
            worker_.join();
    }
    // The fixed-size queue leaves what it holds undestroyed; the blocks would never go back to the pool.
    loopBack_.consume_all([](const buff<complexf>&) {});
}

std::shared_ptr<TestRadio> TestRadio::self() { return std::static_pointer_cast<TestRadio>(shared_from_this()); }

void TestRadio::transmit(buff<complexf> samples)
{
    if (!loopBack_.push(std::move(samples))) droppedBlocks_.fetch_add(1, std::memory_order_relaxed);
}

void TestRadio::startRadio()
{
    if (running_.load()) return;
    if (vtrxs().empty()) addVtrx(receiverFrequency, 0, 0);
    blocksDone_.store(0);
    running_ = true;
    try {
        // The clock's origin is taken here, so that blocks fall due from the start request on.
        worker_ = std::thread(&TestRadio::workerLoop, std::weak_ptr<TestRadio>(self()), clock_, clock_());
    } catch (...) {
        running_ = false;
        throw;
    }
}

void TestRadio::stopRadio()
{
    if (!worker_.joinable())
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), "TestRadio stop without a worker");
    running_ = false;
    worker_.join();
}

void TestRadio::workerLoop(std::weak_ptr<TestRadio> weak, monotonicClock clock, std::int64_t t0)
{
    const buff<complexf> silence(blockSamples, complexf{});
    for (;;) {
        std::this_thread::sleep_for(wakeInterval);
        const std::int64_t ms = (clock() - t0) / 1'000'000;
        const std::int64_t due = ms * (receiverRate / 1000) / static_cast<std::int64_t>(blockSamples);
        // The reference lives for this wake-up only; if it is the last, the
        // radio goes here and its destructor lets this thread run out.
        const auto radio = weak.lock();
        if (!radio || !radio->wake(due, silence)) return;
    }
}

bool TestRadio::wake(std::int64_t due, const buff<complexf>& silence)
{
    if (!running_.load()) return false;
    const std::int64_t n = std::min(due - blocksDone_.load(std::memory_order_relaxed), maxCatchUp);
    if (ptt.get()) {
        // What came back since the last wake-up first: the blocks asked for now
        // then have the whole queue to themselves.
        feedLoopBack();
        if (const std::shared_ptr<vtrx> t = transmittingVtrx())
            for (std::int64_t i = 0; i < n; ++i)
                t->queueSeq(setItem(
                    [t] {
                        if (t->transmitting()) t->modulate(static_cast<std::int32_t>(blockSamples));
                    },
                    "modulate"));
    } else {
        // What was transmitted before ptt fell still comes back before the silence.
        feedLoopBack();
        for (std::int64_t i = 0; i < n; ++i) feed(silence);
    }
    blocksDone_.store(due, std::memory_order_release);
    return true;
}

void TestRadio::feedLoopBack()
{
    loopBack_.consume_all([this](const buff<complexf>& block) { feed(block); });
}

void TestRadio::feed(const buff<complexf>& block)
{
    const complexf* next = block.data();
    fillRxBuffer(
        [&next](complexf* out, std::int32_t count) {
            std::copy(next, next + count, out);
            next += count;
        },
        static_cast<std::int32_t>(block.size()), 0);
}

} // namespace vc
