#pragma once
// The sound libraries below PortAudio and RtMidi (ALSA's, JACK's client library)
// write their complaints to standard error: on a machine without a sound card,
// dozens of lines about missing cards before a front end prints its first. This
// routes them into the engine log at debug level instead, so a front end's
// console shows only what the engine and the front end print. On hosts without
// those libraries it does nothing.
#include <spdlog/logger.h>

namespace vc::platform {

// The logger the lines go to, asked afresh for each line (the engine's log
// accessor: the engine may replace its logger later).
using soundLibraryLog = spdlog::logger& (*)() noexcept;

// Installs the handlers, once per process; later calls return at once (and keep
// the first `log`). Call it before the first use of a sound library on any
// thread: the libraries read their handler without a lock. The handlers stay
// installed until the process ends, as the engine's workers do.
void routeSoundLibraryMessages(soundLibraryLog log) noexcept;

} // namespace vc::platform
