#pragma once
// Where a UTC instant stands among the JT periods of its hour, and what the
// recording of a period is called. Pure functions of the clock reading, so the
// mode's period logic runs in simulated time under a test's clock.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vc::jt {

// 100 ns ticks since 1970-01-01 00:00 UTC.
using utcTicks = std::int64_t;
using utcClock = std::function<utcTicks()>;

// The system's clock.
utcTicks systemUtcNow();

// Milliseconds since the start of the instant's UTC hour at which the period that
// starts in this instant's half-second begins; nothing when the instant is not in
// the first half-second of a period. periodMs >= 500.
std::optional<std::int32_t> periodStartingAt(utcTicks now, std::int32_t periodMs);

// The file name of a recording begun at `now`: "%y%m%d_%H%M.c2" in .c2 mode,
// "%y%m%d_%H%M.wav" for periods of a minute or more, else "%y%m%d_%H%M%S.wav".
std::string recordingName(utcTicks now, bool c2, std::int32_t periodMs);

// True when targetMs (since the start of an hour) falls in the period that starts
// at periodStartMs.
inline bool inPeriod(std::int32_t periodStartMs, std::int32_t periodMs, std::int32_t targetMs)
{
    return periodStartMs <= targetMs && targetMs < periodStartMs + periodMs;
}

} // namespace vc::jt
