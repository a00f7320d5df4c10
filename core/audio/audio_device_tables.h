#pragma once
// The sound device objects of one provider: one AudioOutputDevice per output
// entry and one AudioInputDevice per input entry, "None" included, so that the
// table index, the provider's list index and the audio stream id coincide. Built
// once and not changed afterwards, so strands read it without a lock. The
// Wireless object owns one and publishes it as the process-wide registry.
#include "core/audio/audio_clock.h"
#include "core/audio/audio_device_registry.h"

#include <memory>
#include <vector>

namespace vc {

class AudioProvider;

class audioDeviceTables final : public audioDeviceRegistry {
public:
    explicit audioDeviceTables(std::shared_ptr<AudioProvider> provider, monotonicClock clock = steadyClockNs);

    int outputCount() const noexcept override { return static_cast<int>(outputs_.size()); }
    int inputCount() const noexcept override { return static_cast<int>(inputs_.size()); }
    std::shared_ptr<AudioOutputDevice> outputDevice(int id) const override;
    std::shared_ptr<AudioInputDevice> inputDevice(int id) const override;

    const std::shared_ptr<AudioProvider>& provider() const noexcept { return provider_; }

private:
    std::shared_ptr<AudioProvider> provider_;
    std::vector<std::shared_ptr<AudioOutputDevice>> outputs_;
    std::vector<std::shared_ptr<AudioInputDevice>> inputs_;
};

} // namespace vc
