/*
 * Feeds one microphone ring from the sound callback and opens or reopens its stream on demand. The
 * open_ flag ties the two sides together: attach sets it and requests the stream, the end of the
 * stream or a failed open clears it, and the next attach starts over with a new ring.
 */
#include "core/audio/audio_input_device.h"

#include "core/audio/audio_provider.h"

#include <atomic>
#include <cmath>
#include <cstdio>

namespace vc {

AudioInputDevice::AudioInputDevice(std::string name, int listIndex, int rate, std::shared_ptr<AudioProvider> provider,
                                   monotonicClock clock)
    : name_(std::move(name)), listIndex_(listIndex), rate_(rate), provider_(std::move(provider)), clock_(clock)
{}

AudioInputDevice::view AudioInputDevice::attach()
{
    // The exchange lets just one of several simultaneous callers open the stream.
    if (open_.exchange(1) == 0) {
        {
            // No stream runs now (open was clear), so the callback holds no
            // pointer into the old ring; readers keep theirs alive.
            std::lock_guard guard(ringLock_);
            ring_ = buff<float>(ringLength, 0.0f);
            ringData_.store(ring_.data());
        }
        provider_->OpenInput(listIndex_, shared_from_this());
    }
    std::lock_guard guard(ringLock_);
    return {ring_, stamp_.load()};
}

int AudioInputDevice::consume(const float* in, int frames, double) noexcept
{
    float* ring = ringData_.load(std::memory_order_acquire);
    if (in && ring && frames > 0) {
        float peak = 0.0f;
        std::uint32_t at = writePos_;
        for (int i = 0; i < frames; ++i) {
            // Relaxed atomic: readers may be reading the slot the writer laps (see ring_reader.cpp).
            std::atomic_ref<float>(ring[at]).store(in[i], std::memory_order_relaxed);
            at = (at + 1) & (ringLength - 1);
            peak = std::fmax(peak, std::fabs(in[i]));
        }
        writePos_ = static_cast<std::uint16_t>(at);
        level_.store(peak, std::memory_order_relaxed);
    }
    // Published after the samples, so a reader that loads this stamp finds everything before its
    // position written. It is renewed even when no input came.
    stamp_.exchange(packAudioStamp(clock_(), writePos_));
    return users_.load() == 0 ? audioAbort : audioContinue;
}

void AudioInputDevice::streamFinished(audioStreamTag stream) noexcept
{
    // Requested while open_ is still set, so no attach can ask for the next stream ahead of this
    // close.
    provider_->CloseInput(listIndex_, stream);
    open_.store(0);
    std::fputs("sf\r\n", stdout);
    std::fflush(stdout);
}

void AudioInputDevice::streamOpenFailed() noexcept { open_.store(0); }

} // namespace vc
