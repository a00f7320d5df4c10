#pragma once
// A radio for tests: its receive thread feeds every receiver with one fixed RF
// tone. The thread is made on the first start and only paused by a stop, as a
// strand's queue accepts a bounded number of distinct producer threads. Each packet is generated at the tone's offset from the receiver's
// centre as tuned at that moment (plus the transceiver offset), so a retune by
// the receiver allocation shows in the samples, and a transceiver placed on the
// wrong receiver sees the tone where it should not be.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/radio/radio.h"

namespace vc::test {

class ToneRadio : public Radio {
public:
    // One receiver at `firstCentre`; new receivers run at `sampleRate` too.
    ToneRadio(std::shared_ptr<syncTask> strand, std::int64_t toneFrequency, float amplitude,
              std::int32_t sampleRate = 48000, std::int64_t firstCentre = 7000000);
    ~ToneRadio() override;

    void addReceiver(std::int64_t frequency) override;
    // Starts and pauses the receive thread; after stopRadio no packet is fed.
    void startRadio() override;
    void stopRadio() override;

    // Samples per fillRxBuffer call.
    std::int32_t packet = 126;
    // Asked before every packet; the thread waits (and keeps checking for a stop)
    // while it answers false. Set before the radio starts.
    std::function<bool()> mayFeed;
    // A baseband signal carried on the tone: when set, each sample of the first
    // receiver is the tone times baseband(), called once per sample in order.
    // Set before the radio starts.
    std::function<complexf()> baseband;
    // Sees every packet as written, on the receive thread. Set before the radio starts.
    std::function<void(std::int32_t receiver, const complexf* samples, std::int32_t count)> tap;

    // One packet for every receiver, on the calling thread (instead of the thread).
    void feedOnce();
    bool running() const noexcept { return wanted_.load(); }

    const std::int64_t toneFrequency;
    const float amplitude;
    const std::int32_t rate;

private:
    void run();

    // Per receiver: samples generated so far, the phase clock of the tone.
    std::vector<std::uint64_t> sampleClock_;
    std::atomic<bool> wanted_{false};
    std::mutex lock_;
    std::condition_variable changed_;
    bool feeding_ = false; // under lock_
    bool quit_ = false;    // under lock_
    std::thread thread_;
};

} // namespace vc::test
