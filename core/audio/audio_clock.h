#pragma once
// Time as the audio paths see it. The writer of a ring and the sound callback
// that reads it each publish a 32-bit stamp: the low 16 bits of a 48 kHz count
// of the monotonic clock in the high half and a 16-bit ring position in the low
// half. All differences between stamps are taken in 16-bit arithmetic, so both
// sides must publish more often than every 1.365 s (65536 / 48000).
#include <chrono>
#include <cstdint>

namespace vc {

// Nanoseconds of a monotonic clock. Paths that stamp take one of these so that
// tests can drive them with simulated time.
using monotonicClock = std::int64_t (*)() noexcept;

inline std::int64_t steadyClockNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ns × 48000 / 10^9, split so that it stays exact where the plain product would
// overflow (after some 53 hours of clock time).
constexpr std::int64_t samples48k(std::int64_t ns) noexcept
{
    constexpr std::int64_t second = 1'000'000'000;
    return ns / second * 48000 + ns % second * 48000 / second;
}

constexpr std::uint32_t packAudioStamp(std::int64_t ns, std::uint16_t position) noexcept
{
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(samples48k(ns))) << 16 | position;
}

constexpr std::uint16_t stampTime(std::uint32_t stamp) noexcept { return static_cast<std::uint16_t>(stamp >> 16); }
constexpr std::uint16_t stampPosition(std::uint32_t stamp) noexcept { return static_cast<std::uint16_t>(stamp); }

} // namespace vc
