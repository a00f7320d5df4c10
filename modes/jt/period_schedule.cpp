/*
 * Places a clock reading on a grid of half-seconds counted from the start of the UTC hour, and
 * formats an instant as a file name; both go through one conversion to UTC fields.
 */
#include "modes/jt/period_schedule.h"

#include <chrono>
#include <ctime>

namespace vc::jt {

namespace {

constexpr utcTicks ticksPerSecond = 10000000;

std::tm utcOf(utcTicks now)
{
    const std::time_t seconds = static_cast<std::time_t>(now / ticksPerSecond);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    return parts;
}

} // namespace

utcTicks systemUtcNow()
{
    using namespace std::chrono;
    return duration_cast<duration<utcTicks, std::ratio<1, ticksPerSecond>>>(system_clock::now().time_since_epoch()).count();
}

std::optional<std::int32_t> periodStartingAt(utcTicks now, std::int32_t periodMs)
{
    if (now < 0 || periodMs < 500) return std::nullopt;
    const std::tm parts = utcOf(now);
    const auto ms = static_cast<std::int32_t>((now % ticksPerSecond) / 10000);
    // At minute 7, second 30.2 this is 840 + 60 + 0 = 900. A 15000 ms period has k = 30, so 900 is
    // a start and 30 * 15000 = 450000 is returned.
    const std::int32_t halfSeconds = parts.tm_min * 120 + parts.tm_sec * 2 + ms / 500;
    const std::int32_t k = periodMs / 500;
    if (halfSeconds % k != 0) return std::nullopt;
    return halfSeconds / k * periodMs;
}

std::string recordingName(utcTicks now, bool c2, std::int32_t periodMs)
{
    const std::tm parts = utcOf(now);
    const char* format = c2 ? "%y%m%d_%H%M.c2" : periodMs > 59999 ? "%y%m%d_%H%M.wav" : "%y%m%d_%H%M%S.wav";
    char name[64];
    const std::size_t n = std::strftime(name, sizeof name, format, &parts);
    return std::string(name, n);
}

} // namespace vc::jt
