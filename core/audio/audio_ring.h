#pragma once
// One transceiver's audio channel into an output device: a ring of 65536
// stereo frames between the DSP strand that writes demodulated blocks and the
// sound callback that reads them. The two clocks drift; the writer keeps a
// target latency by writing at 0.997 to 1.003 times the block rate, steered by
// the smoothed fill, and jumps to the reader when it has fallen out of step.
// Neither side locks: each publishes a stamp of its position and the time, and
// the only other shared words are the samples and the sidetone settings. The
// writer publishes its stamp after the samples and the reader loads it before
// reading, so the samples a callback reads are the ones written before it.
#include "core/audio/audio_clock.h"
#include "core/audio/cw_sidetone.h"
#include "dsp/buffer/buff.h"
#include "dsp/helpers/linear_resampler.h"
#include "dsp/helpers/moving_average.h"

#include <atomic>
#include <cstdint>

namespace vc {

class audioIO {
public:
    static constexpr std::uint32_t ringFloats = 131072; // 65536 stereo frames
    static constexpr int warmUpBlocks = 32;
    static constexpr double initialLatency = 512.0;  // frames
    static constexpr double maximumLatency = 8192.0; // the target grows no further
    static constexpr int jumpFill = 16384;           // a writer this far ahead jumps back

    explicit audioIO(monotonicClock clock = steadyClockNs);
    audioIO(const audioIO&) = delete;
    audioIO& operator=(const audioIO&) = delete;

    // Writer (one strand). `audio` is mono, or interleaved L, R when `stereo`.
    // Without the resampler the block is written at rate 1 and every write at a
    // wrong position jumps to the reader. The first 32 blocks (33 with the
    // resampler) are dropped while the fill estimate settles.
    void write(const buff<float>& audio, bool useResampler, bool stereo, float balance);
    // The device's channel count (1 or 2); set by the stream when it attaches.
    void setChannels(int channels) noexcept { channels_ = channels == 1 ? 1 : 2; }

    // Reader (the sound callback): fills `frames` frames of `channels`
    // interleaved floats at `out`, written over (mix false) or added (mix true),
    // then the sidetone. `deviceTime` in seconds, 0 when unknown: a callback that
    // comes more than 2.5 buffers after the previous one skips what the device
    // missed. Returns 0.
    int render(float* out, int frames, double deviceTime, bool mix, int channels) noexcept;

    cwSidetone& sidetone() noexcept { return sidetone_; }

    // A ring moving to another device is attached to both until the old one's
    // callback lets it go; only the device holding the claim renders it, so
    // the reader side is never run by two sound threads at once.
    bool claimRenderer(const void* device) noexcept
    {
        const void* holder = nullptr;
        return renderer_.compare_exchange_strong(holder, device) || holder == device;
    }
    void releaseRenderer(const void* device) noexcept
    {
        const void* holder = device;
        renderer_.compare_exchange_strong(holder, nullptr);
    }

    // Writer-side state, for meters and tests.
    double targetLatency() const noexcept { return targetLatency_; }
    double ratio() const noexcept { return ratio_; }
    int lastFill() const noexcept { return lastFill_; }
    int underruns() const noexcept { return underruns_; }
    std::uint16_t writePosition() const noexcept { return writePos_; }
    float balance() const noexcept { return balance_; }
    // Reader-side position; readPosition only from the reader's thread, the
    // stamp from anywhere (it changes with every callback).
    std::uint16_t readPosition() const noexcept { return readPos_; }
    std::uint32_t readStamp() const noexcept { return readStamp_.load(); }

private:
    const monotonicClock clock_;
    buff<float> ring_;

    // Writer side.
    std::uint16_t writePos_ = 0;
    double targetLatency_ = initialLatency;
    int warmUp_ = warmUpBlocks;
    bool primed_ = false;
    int underruns_ = 0;
    int lastFill_ = 0;
    double ratio_ = 1.0;
    movingAverage fillAverage_{1000};
    linearResampler writer_;
    int channels_ = 2;
    float balance_ = 0.5f;

    // Reader side.
    std::uint16_t readPos_ = 0;
    double lastRenderTime_ = 0.0;
    bool rendered_ = false; // a device time has been seen: the gap test has a reference
    cwSidetone sidetone_;

    std::atomic<std::uint32_t> readStamp_{0};
    std::atomic<std::uint32_t> writeStamp_{0};
    std::atomic<const void*> renderer_{nullptr};
};

} // namespace vc
