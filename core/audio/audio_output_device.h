#pragma once
// One output sound device, shared by every stream that plays on it. Streams
// add and remove their rings from their strands; the sound callback mixes every
// ring of the device into its buffer. The stream opens with the first ring and
// stops itself at the first callback that finds none; when it has finished and
// rings have been added meanwhile, it reopens at once.
//
// The strands (serialised among themselves by a lock the callback never takes)
// publish the whole set of rings through a triple buffer: the callback picks up
// the latest set with one atomic exchange and never waits, and a published set
// can never overflow however often the strands change it while no stream runs.
// Rings the callback lets go are handed back, so that none is freed on the
// sound thread.
#include "core/audio/audio_callbacks.h"

#include <boost/lockfree/spsc_queue.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vc {

class AudioProvider;
class audioIO;

class AudioOutputDevice final : public AudioProducer, public std::enable_shared_from_this<AudioOutputDevice> {
public:
    static constexpr std::size_t maxStreams = 32;

    // Always owned by a shared_ptr: an open stream holds the device.
    AudioOutputDevice(std::string name, int listIndex, int rate, int channels, std::shared_ptr<AudioProvider> provider);
    ~AudioOutputDevice() override;
    AudioOutputDevice(const AudioOutputDevice&) = delete;
    AudioOutputDevice& operator=(const AudioOutputDevice&) = delete;

    // Strand side. Adding a ring opens the stream when it is not open; adding a
    // ring twice, or removing one that was not added, does nothing.
    void addStream(std::shared_ptr<audioIO> io);
    void removeStream(const std::shared_ptr<audioIO>& io);

    int produce(float* out, int frames, double time) noexcept override;
    void streamFinished(audioStreamTag stream) noexcept override;
    void streamOpenFailed() noexcept override;

    const std::string& name() const noexcept { return name_; }
    int listIndex() const noexcept { return listIndex_; }
    int rate() const noexcept { return rate_; }
    int channels() const noexcept { return channels_; }
    bool isOpen() const noexcept { return open_.load() != 0; }

private:
    using ringSet = std::vector<std::shared_ptr<audioIO>>;
    static constexpr std::uint8_t fresh = 4; // in middle_: a set the callback has not taken yet

    void publish();
    void adopt(const ringSet& latest) noexcept;
    void openStream() noexcept;

    const std::string name_;
    const int listIndex_;
    const int rate_;
    const int channels_;
    const std::shared_ptr<AudioProvider> provider_;

    std::array<ringSet, 3> sets_;
    std::atomic<std::uint8_t> middle_{1}; // index of the set between the sides, plus `fresh`
    std::atomic<std::size_t> members_{0}; // rings in the latest published set
    std::atomic<int> open_{0};
    boost::lockfree::spsc_queue<std::shared_ptr<audioIO>, boost::lockfree::capacity<2 * maxStreams>> letGo_;

    // Strand side, under strandLock_.
    std::mutex strandLock_;
    ringSet wanted_;
    std::uint8_t back_ = 0;

    // Callback side (and the finished report, which comes after the last callback).
    std::uint8_t front_ = 2;
    ringSet playing_; // in the order they were added
};

} // namespace vc
