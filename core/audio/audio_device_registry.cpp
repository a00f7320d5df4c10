#include "core/audio/audio_device_registry.h"

#include <mutex>

namespace vc {

namespace {

struct publishedSlot {
    std::mutex lock;
    std::weak_ptr<audioDeviceRegistry> registry;
    const audioDeviceRegistry* address = nullptr;
};

// Never destroyed: streams on workers still look devices up while exit() tears
// the static objects down.
publishedSlot& slot()
{
    static auto& s = *new publishedSlot;
    return s;
}

} // namespace

void publishAudioDevices(const std::shared_ptr<audioDeviceRegistry>& registry)
{
    auto& s = slot();
    std::lock_guard guard(s.lock);
    s.registry = registry;
    s.address = registry.get();
}

void withdrawAudioDevices(const audioDeviceRegistry* registry)
{
    auto& s = slot();
    std::lock_guard guard(s.lock);
    if (s.address != registry) return;
    s.registry.reset();
    s.address = nullptr;
}

std::shared_ptr<audioDeviceRegistry> publishedAudioDevices()
{
    auto& s = slot();
    std::lock_guard guard(s.lock);
    return s.registry.lock();
}

} // namespace vc
