#pragma once
// What the engine needs of the host's threading beyond the standard library:
// stable numeric thread ids, the "Pro Audio" scheduling class and the system
// timer resolution. On hosts without those services the calls succeed quietly.
#include <cstdint>

namespace vc::platform {

// The system's id of the calling thread; never 0.
std::uint32_t currentThreadId() noexcept;

// Registers the calling thread with the host's multimedia scheduler as
// "Pro Audio" for the guard's lifetime.
class ProAudioRegistration {
public:
    ProAudioRegistration() noexcept;
    ~ProAudioRegistration();
    ProAudioRegistration(const ProAudioRegistration&) = delete;
    ProAudioRegistration& operator=(const ProAudioRegistration&) = delete;

    bool registered() const noexcept { return registered_; }
    // The host's error code of a failed registration.
    int error() const noexcept { return error_; }

private:
    bool registered_ = false;
    int error_ = 0;
};

// Tells the processor the caller is in a spin-wait loop (a pause hint).
void cpuRelax() noexcept;

// Asks the host for a periodic timer resolution of `milliseconds`; true when granted.
bool requestTimerResolution(unsigned milliseconds) noexcept;

} // namespace vc::platform
