// The audio free function of the C interface.
#include "core/audio/audio_provider.h"
#include "capi/export.h"
#include "capi/guarded.h"

// Shuts the process-wide audio provider down: every stream is closed and the
// sound system terminated. Later calls find the provider already closed and
// return at once.
VC_API void closeAudio()
{
    vc::capi::guarded("closeAudio", [] { vc::getAudioProvider()->Close(); });
}
