#include "platform/threading.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace vc::platform {

std::uint32_t currentThreadId() noexcept
{
    thread_local const auto id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    return id;
}

// Linux has no multimedia class scheduler; worker threads run at normal priority,
// which is what the engine falls back to when a registration fails elsewhere too.
ProAudioRegistration::ProAudioRegistration() noexcept : registered_(true) {}
ProAudioRegistration::~ProAudioRegistration() = default;

// The Linux scheduler's timers are already fine-grained.
bool requestTimerResolution(unsigned) noexcept { return true; }

void cpuRelax() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace vc::platform
