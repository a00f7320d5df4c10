#pragma once
// How audio streams find the sound device behind a stream id. The owner of the
// device tables (the process-wide Wireless object) publishes them here; a
// stream looks them up whenever its id changes and keeps the device it chose
// alive for as long as it uses it. With nothing published a stream cannot
// change to a device and says so in the log.
#include <memory>

namespace vc {

class AudioInputDevice;
class AudioOutputDevice;

class audioDeviceRegistry {
public:
    virtual ~audioDeviceRegistry() = default;
    // Ids run from 0 ("None") to count − 1.
    virtual int outputCount() const noexcept = 0;
    virtual int inputCount() const noexcept = 0;
    // The device of `id`, or null for an id out of range.
    virtual std::shared_ptr<AudioOutputDevice> outputDevice(int id) const = 0;
    virtual std::shared_ptr<AudioInputDevice> inputDevice(int id) const = 0;
};

// Publishes `registry` as the process-wide one (replacing any other). Only a
// weak reference is kept: the registration never outlives its owner.
void publishAudioDevices(const std::shared_ptr<audioDeviceRegistry>& registry);
// Withdraws `registry` if it is the published one; another one stays.
void withdrawAudioDevices(const audioDeviceRegistry* registry);
// The published registry, or null.
std::shared_ptr<audioDeviceRegistry> publishedAudioDevices();

} // namespace vc
