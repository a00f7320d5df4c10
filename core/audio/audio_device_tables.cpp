/*
 * Builds one device object per provider entry and finds them again by vector position, handing out
 * shared ownership so a stream can keep its device beyond the tables' life.
 */
#include "core/audio/audio_device_tables.h"

#include "core/audio/audio_input_device.h"
#include "core/audio/audio_output_device.h"
#include "core/audio/audio_provider.h"

namespace vc {

audioDeviceTables::audioDeviceTables(std::shared_ptr<AudioProvider> provider, monotonicClock clock)
    : provider_(std::move(provider))
{
    for (const auto& e : provider_->inputDevices())
        inputs_.push_back(std::make_shared<AudioInputDevice>(e.name, e.listIndex, e.rate, provider_, clock));
    for (const auto& e : provider_->outputDevices())
        outputs_.push_back(std::make_shared<AudioOutputDevice>(e.name, e.listIndex, e.rate, e.channels, provider_));
}

std::shared_ptr<AudioOutputDevice> audioDeviceTables::outputDevice(int id) const
{
    // Checked before the cast, since -1 as size_t would index far past the end. With three
    // entries, ids 0 to 2 pass and 3 gives null.
    if (id < 0 || id >= outputCount()) return nullptr;
    return outputs_[static_cast<std::size_t>(id)];
}

std::shared_ptr<AudioInputDevice> audioDeviceTables::inputDevice(int id) const
{
    if (id < 0 || id >= inputCount()) return nullptr;
    return inputs_[static_cast<std::size_t>(id)];
}

} // namespace vc
