#pragma once
// One input sound device (a microphone), shared by every stream that reads it.
// The sound callback writes the device's samples into one 65536-sample ring and
// publishes a stamp (time and write position); each reading stream keeps its
// own position in that ring. The stream opens with the first attach and stops
// itself at the first callback after the last user has gone.
#include "core/audio/audio_callbacks.h"
#include "core/audio/audio_clock.h"
#include "dsp/buffer/buff.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vc {

class AudioProvider;

class AudioInputDevice final : public AudioConsumer, public std::enable_shared_from_this<AudioInputDevice> {
public:
    static constexpr std::uint32_t ringLength = 65536;

    AudioInputDevice(std::string name, int listIndex, int rate, std::shared_ptr<AudioProvider> provider,
                     monotonicClock clock = steadyClockNs);
    AudioInputDevice(const AudioInputDevice&) = delete;
    AudioInputDevice& operator=(const AudioInputDevice&) = delete;

    void addUser() noexcept { users_.fetch_add(1); }
    void releaseUser() noexcept { users_.fetch_sub(1); }

    struct view {
        buff<float> ring; // empty until the device has been opened once
        std::uint32_t stamp = 0;
    };
    // Opens the stream when it is not open (with a fresh, silent ring) and
    // returns the ring with the current stamp. Strand side.
    view attach();

    int consume(const float* in, int frames, double time) noexcept override;
    void streamFinished(audioStreamTag stream) noexcept override;
    void streamOpenFailed() noexcept override;

    // Peak |sample| of the last callback.
    float level() const noexcept { return level_.load(std::memory_order_relaxed); }
    const std::string& name() const noexcept { return name_; }
    int listIndex() const noexcept { return listIndex_; }
    int rate() const noexcept { return rate_; }
    int users() const noexcept { return users_.load(); }
    bool isOpen() const noexcept { return open_.load() != 0; }

private:
    const std::string name_;
    const int listIndex_;
    const int rate_;
    const std::shared_ptr<AudioProvider> provider_;
    const monotonicClock clock_;

    std::atomic<int> users_{0};
    std::atomic<int> open_{0};
    std::atomic<std::uint32_t> stamp_{0};
    std::atomic<float> level_{0.0f};

    std::mutex ringLock_;              // strands only: the ring is replaced while no stream runs
    buff<float> ring_;                 // under ringLock_
    std::atomic<float*> ringData_{nullptr}; // what the callback writes into
    std::uint16_t writePos_ = 0;       // callback only
};

} // namespace vc
