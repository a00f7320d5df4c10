#pragma once
// The two sides a sound stream talks to. The provider calls them on the sound
// library's threads: `produce` and `consume` inside the stream callback (no
// allocation, no lock, no logging there), the others when a stream has ended
// or could not be started.
#include <cstdint>

namespace vc {

// Names one opened stream, so that a close request raised by the end of one
// stream can never close a later stream of the same device. 0 is no stream.
using audioStreamTag = std::uint64_t;

// Callback results, the sound library's values.
inline constexpr int audioContinue = 0;
inline constexpr int audioAbort = 2;

class AudioProducer {
public:
    virtual ~AudioProducer() = default;
    // Fills `frames` interleaved frames of `out`. `time` is the stream's clock in
    // seconds for this buffer, 0 when the host gives none.
    virtual int produce(float* out, int frames, double time) noexcept
    {
        (void)out, (void)frames, (void)time;
        return audioContinue;
    }
    // The stream `stream` has stopped (after an abort result, an abort or a close).
    virtual void streamFinished(audioStreamTag stream) noexcept { (void)stream; }
    // An open request for this producer did not give a running stream.
    virtual void streamOpenFailed() noexcept {}
};

class AudioConsumer {
public:
    virtual ~AudioConsumer() = default;
    // Takes `frames` mono samples of `in` (null when the host delivered none).
    virtual int consume(const float* in, int frames, double time) noexcept
    {
        (void)in, (void)frames, (void)time;
        return audioContinue;
    }
    virtual void streamFinished(audioStreamTag stream) noexcept { (void)stream; }
    virtual void streamOpenFailed() noexcept {}
};

} // namespace vc
