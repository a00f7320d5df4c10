/*
 * Lets one reader follow an input device's shared ring at its own pace. Selecting an id looks the
 * device up in the published registry, registers as a user and attaches. Each read attaches again,
 * which reopens a stopped stream, then compares the stamped write position with its own and jumps
 * to a fixed lag when the two have drifted apart.
 */
#include "core/audio/audio_inp_stream.h"

#include "core/audio/audio_device_registry.h"
#include "core/audio/audio_input_device.h"
#include "frame/runtime/engine_log.h"

#include <algorithm>
#include <cmath>

namespace vc {

namespace {
constexpr std::int64_t readGapNs = 101'000'000; // a reader this late starts afresh
constexpr int maximumLag = 16384;
constexpr int largestOffset = -8192;
} // namespace

audioInpStream::audioInpStream(int id, monotonicClock clock) : clock_(clock)
{
    if (id != 0) setStreamId(id);
}

audioInpStream::~audioInpStream()
{
    if (device_) device_->releaseUser();
}

void audioInpStream::setStreamId(int id)
{
    engineLog().info("set inp stream id {} {}", id, streamId_);
    const auto registry = publishedAudioDevices();
    if (id < 0 || (registry && id >= registry->inputCount())) {
        engineLog().error("Invalid audio stream id {}", id);
        return;
    }
    if (id == streamId_) return;
    std::shared_ptr<AudioInputDevice> next;
    if (id > 0) {
        next = registry ? registry->inputDevice(id) : nullptr;
        if (!next) {
            engineLog().error("no audio devices for inp stream id {}", id);
            return;
        }
    }
    // Reached only after every refusal above, so a rejected id leaves the current device in use.
    if (device_) device_->releaseUser();
    device_ = std::move(next);
    streamId_ = id;
    if (device_) {
        // Counted before attaching: the device's callback aborts the stream when it sees no users.
        device_->addUser();
        device_->attach();
    }
}

void audioInpStream::read(buff<float> dst)
{
    if (streamId_ == 0 || !device_) {
        dst.fill(0.0f);
        return;
    }
    const auto view = device_->attach();
    if (view.ring.empty()) {
        dst.fill(0.0f);
        return;
    }
    const std::int64_t now = clock_();
    const bool gap = now - lastReadNs_ >= readGapNs || now < lastReadNs_;
    const std::uint16_t writePos = stampPosition(view.stamp);
    const auto position = static_cast<std::uint16_t>(static_cast<std::int64_t>(std::floor(reader_.position())));
    // The signed 16-bit difference survives the ring's wrap: writer at 100 and reader at 65000
    // gives 636 ahead. A reader that has overtaken the writer comes out negative and also
    // resynchronises.
    const auto ahead = static_cast<std::int16_t>(static_cast<std::uint16_t>(writePos - position));
    const int m = static_cast<int>(dst.size());
    // The interpolating reader touches one sample past the span its outputs cover;
    // that sample must already be written, never the one the callback writes next.
    const int needed = static_cast<int>(std::ceil(m * device_->rate() / 48000.0)) + 1;
    if (ahead < needed || ahead > maximumLag || gap) {
        reader_.setPosition(static_cast<double>(writePos) + readOffset_);
        // Too little to read means the device delivers in bursts: stay further behind.
        if (ahead < needed && !gap) readOffset_ = std::max(readOffset_ * 3 / 2, largestOffset);
    }
    reader_.read(view.ring.data(), view.ring.size(), dst.data(), dst.size(), 48000.0 / device_->rate());
    lastReadNs_ = now;
}

double audioInpStream::level() const noexcept { return streamId_ != 0 && device_ ? device_->level() : 0.0; }

} // namespace vc
