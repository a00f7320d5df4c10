// The audio free function of the C interface.
#include "core/audio/audio_provider.h"
#include "frame/capi/export.h"

#include <spdlog/spdlog.h>

#include <exception>

// Shuts the process-wide audio provider down: every stream is closed and the
// sound system terminated. Later calls find the provider already closed and
// return at once.
VC_API void closeAudio()
{
    try {
        vc::getAudioProvider()->Close();
    } catch (const std::exception& e) {
        spdlog::error("closeAudio {}", e.what());
    } catch (...) {
        spdlog::error("closeAudio ??");
    }
}
