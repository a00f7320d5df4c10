#pragma once
// Records the first stretch of a stream and then plays it back in a loop: the
// delayed-audio test of a transmitter, where a station hears its own first
// seconds come back again and again. Blocks may change length from one call to
// the next (the transmit chain asks for 512 or for the radio's block): a block
// is recorded whole or not at all, and playback wraps around the recorded
// stretch, so every block is whole and the loop is exactly what went out live.
// Single-threaded: its owner's strand.
#include <cstdint>

#include "dsp/buffer/buff.h"

namespace vc {

class loopRecorder {
public:
    // Nothing to record into: wantsLive is false and play gives silence.
    loopRecorder() = default;
    // Room for `capacity` samples, all zero.
    explicit loopRecorder(std::uint32_t capacity);

    // Whether the next block of m samples goes out live (and is recorded). A
    // block that no longer fits ends the recording: it is played from the loop.
    bool wantsLive(std::uint32_t m);
    // Stores a live block that wantsLive asked for. Once no more than one such
    // block would fit, recording stops and the loop is what was recorded.
    void record(const buff<float>& live);
    // Fills `out` from the loop, continuing where the last block stopped.
    void play(buff<float> out);

    const buff<float>& samples() const noexcept { return ring_; }
    // Samples in the loop once recording has stopped (0 before).
    std::uint32_t loopLength() const noexcept { return filled_ ? length_ : 0; }

private:
    void finish();

    buff<float> ring_;
    std::uint32_t position_ = 0;
    std::uint32_t length_ = 0;
    bool filled_ = false;
};

} // namespace vc
