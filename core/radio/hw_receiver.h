#pragma once
// One hardware receiver of a radio (one DDC of an HPSDR board, one tuner of a USB
// receiver): the block being filled and the receiver's tuning.
//
// Two threads share a record. The thread that delivers samples (a device
// library's callback, a comms loop, or the radio's strand for radios that parse
// packets there) owns `block` and `fill`. The radio's strand owns the tuning and
// may tell the filling side to start its block afresh, which it does through
// `requestRestart`, never by touching `fill` itself. Tuning fields are atomics,
// so the filling side, the radio's strand and the transceivers' strands can all
// read them at any time.
#include <atomic>
#include <cstdint>

#include "dsp/buffer/buff.h"

namespace vc {

// Samples per block for a receiver running at `sampleRate`: 512 up to 48 kHz,
// then doubled as often as needed to keep about 94 blocks a second.
std::uint32_t rxBlockSize(std::int32_t sampleRate) noexcept;

struct hwReceiver {
    static constexpr std::uint32_t initialBlockSize = 512;

    hwReceiver() = default;
    explicit hwReceiver(std::int64_t centre) : frequency(centre) {}
    // A copy shares the block's samples with the original.
    hwReceiver(const hwReceiver& other);
    hwReceiver& operator=(const hwReceiver&) = delete;

    // Filling side.
    buff<complexf> block{initialBlockSize};
    std::int32_t fill = 0;
    // Full blocks handed on so far; written by the filling side, read anywhere.
    std::atomic<std::uint64_t> blocksCompleted{0};

    // Hardware frequency (without the radio's transceiver offset), Hz.
    std::atomic<std::int64_t> frequency{0};
    // Added to the centre reported with blocks that go through the radio's strand.
    std::atomic<std::int32_t> offset{0};
    std::atomic<std::int32_t> sampleRate{48000};
    // Kept by the radio kinds for their own protocol use.
    std::int32_t sequence = 0;
    std::int32_t radioWord1 = 0;
    std::int32_t radioWord2 = 0;
    // The ADC this receiver listens to, 0-3.
    std::atomic<std::int32_t> adc{0};

    // Radio's strand: the next samples start a new block.
    void requestRestart() noexcept { restart_.store(true, std::memory_order_release); }
    bool restartPending() const noexcept { return restart_.load(std::memory_order_acquire); }
    // Filling side, before writing: honours a pending restart.
    void takeRestart() noexcept
    {
        if (restart_.load(std::memory_order_relaxed) && restart_.exchange(false, std::memory_order_acq_rel)) fill = 0;
    }

private:
    std::atomic<bool> restart_{false};
};

} // namespace vc
