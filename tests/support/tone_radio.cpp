/*
 * Generates a complex tone for a test radio, packet by packet, on a receive thread that is created
 * once and parked on a condition variable between runs. startRadio raises wanted_ and wakes run(),
 * which calls feedOnce until the flag falls. stopRadio lowers it and waits for feeding_ to clear.
 * A caller of feedOnce must keep the receive thread paused, since both advance sampleClock_
 * without a lock.
 */
#include "support/tone_radio.h"

#include <cmath>
#include <numbers>

namespace vc::test {

ToneRadio::ToneRadio(std::shared_ptr<syncTask> strand, std::int64_t toneFrequency_, float amplitude_,
                     std::int32_t sampleRate, std::int64_t firstCentre)
    : Radio(std::move(strand)), toneFrequency(toneFrequency_), amplitude(amplitude_), rate(sampleRate)
{
    if (hwReceiver* r = receivers.append(firstCentre)) r->sampleRate = rate;
}

ToneRadio::~ToneRadio()
{
    {
        std::lock_guard guard(lock_);
        quit_ = true;
        wanted_.store(false);
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ToneRadio::addReceiver(std::int64_t frequency)
{
    if (hwReceiver* r = receivers.append(frequency)) r->sampleRate = rate;
}

void ToneRadio::startRadio()
{
    {
        std::lock_guard guard(lock_);
        wanted_.store(true);
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    changed_.notify_all();
}

void ToneRadio::stopRadio()
{
    // Not for the receive thread, for instance from tap: the wait ends only once run() clears
    // feeding_. Before a first start feeding_ is false and the call returns at once.
    std::unique_lock guard(lock_);
    wanted_.store(false);
    changed_.wait(guard, [this] { return !feeding_; });
}

void ToneRadio::feedOnce()
{
    const std::size_t count = receivers.size();
    if (sampleClock_.size() < count) sampleClock_.resize(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const hwReceiver& r = receivers[i];
        // The centre is read anew for each packet. With centre 7000000, no transceiver offset and
        // a tone at 7001000, offset is 1000, and at 48000 samples a second the tone turns once in
        // 48 samples.
        const double offset =
            static_cast<double>(toneFrequency - (r.frequency.load() + TransceiverOffset.get()));
        const double step = 2.0 * std::numbers::pi * offset / r.sampleRate.load();
        std::uint64_t& clock = sampleClock_[i];
        const auto index = static_cast<std::int32_t>(i);
        fillRxBuffer(
            [&](complexf* out, std::int32_t n) {
                for (std::int32_t k = 0; k < n; ++k) {
                    const double phase = step * static_cast<double>(clock++);
                    out[k] = complexf(amplitude * static_cast<float>(std::cos(phase)),
                                      amplitude * static_cast<float>(std::sin(phase)));
                    if (baseband && index == 0) out[k] *= baseband();
                }
                if (tap) tap(index, out, n);
            },
            packet, index);
    }
}

void ToneRadio::run()
{
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [this] { return quit_ || wanted_.load(); });
        if (quit_) return;
        feeding_ = true;
        guard.unlock();
        while (wanted_.load()) {
            if (mayFeed && !mayFeed()) {
                std::this_thread::yield();
                continue;
            }
            feedOnce();
        }
        guard.lock();
        feeding_ = false;
        changed_.notify_all();
    }
}

} // namespace vc::test
