/*
 * Ties one ring to at most one output device at a time. Changing the id moves the ring between
 * devices through the published registry, and writes reach it only while a device is selected.
 * Sidetone and key settings go straight to the ring, so they persist across device changes.
 */
#include "core/audio/audio_op_stream.h"

#include "core/audio/audio_device_registry.h"
#include "core/audio/audio_output_device.h"
#include "core/audio/audio_ring.h"
#include "frame/runtime/engine_log.h"

namespace vc {

audioOpStream::audioOpStream(monotonicClock clock) : io_(std::make_shared<audioIO>(clock)) { setStreamId(0); }

audioOpStream::~audioOpStream()
{
    if (device_) device_->removeStream(io_);
}

void audioOpStream::setStreamId(int id)
{
    engineLog().info("set op stream id {} {}", id, streamId_);
    const auto registry = publishedAudioDevices();
    if (id < 0 || (registry && id >= registry->outputCount())) {
        engineLog().error("Invalid op audio stream id {}", id);
        return;
    }
    if (id == streamId_) return;
    std::shared_ptr<AudioOutputDevice> next;
    if (id > 0) {
        next = registry ? registry->outputDevice(id) : nullptr;
        if (!next) {
            engineLog().error("no audio devices for op stream id {}", id);
            return;
        }
    }
    // Leaves the old device before joining the new one; a refused id has returned by now and keeps
    // its device.
    if (device_) device_->removeStream(io_);
    device_ = std::move(next);
    streamId_ = id;
    if (device_) {
        // Set before the ring is added, because from then on the device's callback may render it
        // with that channel count.
        io_->setChannels(device_->channels());
        device_->addStream(io_);
    }
}

void audioOpStream::write(const buff<float>& audio, bool useResampler, bool stereo, float balance)
{
    if (streamId_ > 0) io_->write(audio, useResampler, stereo, balance);
}

void audioOpStream::setSidetoneKey(bool down) noexcept { io_->sidetone().setKey(down); }
void audioOpStream::setSidetoneFrequency(int hz) noexcept { io_->sidetone().setFrequency(hz); }
void audioOpStream::setSidetoneLevel(float level) noexcept { io_->sidetone().setLevel(level); }
void audioOpStream::setRadioKey(bool down) const noexcept { io_->sidetone().setRadioKey(down); }

} // namespace vc
