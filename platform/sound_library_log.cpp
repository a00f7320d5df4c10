#include "platform/sound_library_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#if VC_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif
#if VC_HAVE_JACK
#include <jack/jack.h>
#endif

namespace vc::platform {

namespace {

std::atomic<soundLibraryLog> target{nullptr};

bool debugLogged()
{
    const soundLibraryLog log = target.load(std::memory_order_acquire);
    return log != nullptr && log().should_log(spdlog::level::debug);
}

#if VC_HAVE_ALSA
// A complaint is one line of diagnostics; a longer one is cut rather than
// written past the buffer.
constexpr std::size_t alsaMessageLimit = 512;

// Logged in ALSA's own form ("ALSA lib file:line:(function) text[: error]"), so
// the line reads as it would have on the console.
void alsaMessage(const char* file, int line, const char* function, int err, const char* format, ...)
{
    if (!debugLogged()) return; // the common case: formatting costs more than the check
    char text[alsaMessageLimit];
    text[0] = '\0';
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        if (std::vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
        va_end(args);
    }
    target.load(std::memory_order_acquire)()
        .debug("ALSA lib {}:{}:({}) {}{}{}", file ? file : "?", line, function ? function : "?", text,
               err != 0 ? ": " : "", err != 0 ? snd_strerror(err) : "");
}
#endif

#if VC_HAVE_JACK
// JACK hands over a finished line of its own bounded buffer.
void jackMessage(const char* text)
{
    if (debugLogged()) target.load(std::memory_order_acquire)().debug("JACK {}", text ? text : "");
}
#endif

} // namespace

void routeSoundLibraryMessages(soundLibraryLog log) noexcept
{
    static std::once_flag installed;
    std::call_once(installed, [log] {
        target.store(log, std::memory_order_release);
#if VC_HAVE_ALSA
        snd_lib_error_set_handler(&alsaMessage);
#endif
#if VC_HAVE_JACK
        jack_set_error_function(&jackMessage);
        jack_set_info_function(&jackMessage);
#endif
    });
}

} // namespace vc::platform
