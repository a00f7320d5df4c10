#pragma once
// A radio without hardware: a worker thread, paced by a monotonic clock at
// 48000 samples per second, feeds receiver 0 with silence while the radio's
// ptt is off; while it is on, it asks the transmitting transceiver for 512
// samples per block due and feeds every transmitted block back into receiver
// 0, so that a transceiver hears itself.
//
// Threads. The radio's strand runs start, stop and transmit (the loop-back
// queue's only producer); the worker is its only consumer and reads ptt and
// the transmitting transceiver (an atomic shared reference) without a lock.
//
// Lifetime. The worker holds the radio weakly and locks it once per wake-up,
// so a released radio is never kept alive by its own thread. Stop and
// destruction join the worker; when the last reference goes on the worker
// itself, the destructor lets it finish alone (it touches the radio no more).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include <boost/lockfree/spsc_queue.hpp>

#include "core/audio/audio_clock.h"
#include "core/radio/radio.h"

namespace vc {

class TestRadio : public Radio {
public:
    static constexpr std::int64_t receiverFrequency = 14000000;
    static constexpr std::int32_t receiverRate = 48000;
    static constexpr std::uint32_t blockSamples = 512;
    static constexpr std::size_t loopBackCapacity = 128;
    // The worker wakes this often and delivers every block that fell due meanwhile.
    static constexpr std::chrono::milliseconds wakeInterval{10};
    // Blocks one wake-up delivers at most: after a longer stall the rest are
    // skipped, since the strands' rings hold 1024 tasks per thread.
    static constexpr std::int64_t maxCatchUp = 100;

    // `clock` paces the blocks (tests inject a simulated one); the worker still
    // sleeps wakeInterval of real time between looks.
    explicit TestRadio(std::shared_ptr<syncTask> strand, monotonicClock clock = steadyClockNs);
    ~TestRadio() override;

    // Queues the block (sharing its storage) for the worker; with 128 waiting
    // the block is dropped and counted.
    void transmit(buff<complexf> samples) override;
    // Adds a transceiver at 14 MHz when there is none, then starts the worker;
    // harmless while it runs. A thread the system refuses raises its error.
    void startRadio() override;
    // Ends and joins the worker; without one raises invalid_argument.
    void stopRadio() override;

    // Blocks accounted for since the worker started (any thread).
    std::int64_t blocksDone() const noexcept { return blocksDone_.load(std::memory_order_acquire); }
    bool workerRunning() const noexcept { return running_.load(); }
    // Transmitted blocks dropped on a full loop-back queue (any thread).
    std::uint64_t droppedBlocks() const noexcept { return droppedBlocks_.load(std::memory_order_relaxed); }

private:
    static void workerLoop(std::weak_ptr<TestRadio> weak, monotonicClock clock, std::int64_t t0);
    // One wake-up; false once the worker should end.
    bool wake(std::int64_t due, const buff<complexf>& silence);
    void feed(const buff<complexf>& block);
    void feedLoopBack();
    std::shared_ptr<TestRadio> self();

    const monotonicClock clock_;
    std::atomic<bool> running_{false};
    std::atomic<std::int64_t> blocksDone_{0};
    std::atomic<std::uint64_t> droppedBlocks_{0};
    boost::lockfree::spsc_queue<buff<complexf>, boost::lockfree::capacity<loopBackCapacity>> loopBack_;
    std::thread worker_;
};

} // namespace vc
