#include "core/audio/audio_ring.h"

#include "core/audio/ring_copy.h"

#include <algorithm>
#include <cmath>

namespace vc {

namespace {
constexpr double seedFill = 96.0;
}

audioIO::audioIO(monotonicClock clock) : clock_(clock), ring_(ringFloats, 0.0f) {}

void audioIO::write(const buff<float>& audio, bool useResampler, bool stereo, float balance)
{
    balance_ = balance;
    if (warmUp_ > 0) {
        --warmUp_;
        fillAverage_.push(targetLatency_);
        return;
    }

    const std::int64_t now = clock_();
    const auto writerTime = static_cast<std::uint16_t>(samples48k(now));
    const std::uint32_t stamp = readStamp_.load(std::memory_order_acquire);
    // Where the reader is by now: its last position plus the time since it stamped.
    const auto sinceStamp = static_cast<std::uint16_t>(writerTime - stampTime(stamp));
    const auto readerNow = static_cast<std::uint16_t>(stampPosition(stamp) + sinceStamp);
    const auto fill = static_cast<std::int16_t>(static_cast<std::uint16_t>(writePos_ - readerNow));
    lastFill_ = fill;

    if (fill < 0 || fill > jumpFill || !primed_) {
        primed_ = true;
        if (fill < 0) {
            if (targetLatency_ < maximumLatency) targetLatency_ = targetLatency_ * 10 / 9;
            ++underruns_;
        }
        if (!useResampler || fill > jumpFill || underruns_ > 3)
            writePos_ = static_cast<std::uint16_t>(static_cast<std::uint16_t>(targetLatency_) + readerNow);
    } else {
        underruns_ = 0;
    }

    if (!useResampler) {
        ratio_ = 1.0;
    } else if (warmUp_ == 0) {
        warmUp_ = -1;
        fillAverage_.push(seedFill);
        return;
    } else {
        const double error = targetLatency_ - fillAverage_.push(fill);
        ratio_ = std::clamp(0.9 * ratio_ + 0.1 * (1.0 + 1e-6 * error), 0.997, 1.003);
    }

    const std::uint32_t start = std::uint32_t{writePos_} * static_cast<std::uint32_t>(channels_);
    std::uint32_t produced;
    if (channels_ == 2) {
        if (stereo)
            produced = writer_.stereoToStereo(audio, ring_, start, ratio_);
        else if (balance == 0.5f)
            produced = writer_.monoToStereo(audio, ring_, start, ratio_);
        else
            produced = writer_.monoToStereoGains(audio, ring_, start, ratio_, std::min(1.0f, 2.0f * (1.0f - balance)),
                                                 std::min(1.0f, 2.0f * balance));
    } else {
        produced = stereo ? writer_.stereoToMono(audio, ring_, start, ratio_)
                          : writer_.monoToMono(audio, ring_, start, ratio_);
    }
    writePos_ = static_cast<std::uint16_t>(writePos_ + produced);
    writeStamp_.store(packAudioStamp(now, writePos_), std::memory_order_release);
}

int audioIO::render(float* out, int frames, double deviceTime, bool mix, int channels) noexcept
{
    if (out && frames > 0 && channels > 0) {
        // Pairs with the writer's release: the samples written before it are visible.
        (void)writeStamp_.load(std::memory_order_acquire);
        // A time the sound library could not give (0, or not finite) measures no gap.
        if (deviceTime != 0 && std::isfinite(deviceTime) && std::isfinite(lastRenderTime_)) {
            // The first callback has nothing to measure a gap against.
            if (rendered_) {
                const double gap = (deviceTime - lastRenderTime_) * 48000.0 / frames;
                // Rounded, so that a pause of whole buffers skips whole buffers
                // whatever the rounding of the device clock; only the position
                // in the ring matters, so any pause length is taken modulo it.
                if (gap > 2.5) {
                    const double skip = std::fmod(std::round((gap - 1) * frames), 65536.0);
                    readPos_ = static_cast<std::uint16_t>(readPos_ + static_cast<std::uint16_t>(skip));
                }
            }
            rendered_ = true;
            lastRenderTime_ = deviceTime;
        }
        const std::size_t n = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
        const std::size_t start = std::size_t{readPos_} * static_cast<std::size_t>(channels);
        if (mix)
            mixFromRing(ring_.data(), ringFloats, start, n, out);
        else
            copyFromRing(ring_.data(), ringFloats, start, n, out);
        readPos_ = static_cast<std::uint16_t>(readPos_ + frames);
        sidetone_.render(out, frames, channels, mix);
    }
    readStamp_.exchange(packAudioStamp(clock_(), readPos_));
    return 0;
}

} // namespace vc
