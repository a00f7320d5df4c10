#pragma once
// The four command packets a protocol-2 board takes from the engine, built as
// bytes with nothing else to know: every byte not named here is 0, and the
// sequence number (bytes 0..3) is always 0. Callers pass values already checked
// (a clock of 2 or more, receivers and DDC entries within the limits below).
#include <cstddef>
#include <cstdint>
#include <span>

namespace vc::p2 {

inline constexpr std::uint16_t generalPort = 1024;
inline constexpr std::uint16_t ddcSpecificPort = 1025;
inline constexpr std::uint16_t ducSpecificPort = 1026;
inline constexpr std::uint16_t highPriorityPort = 1027;

inline constexpr std::size_t generalBytes = 60;
inline constexpr std::size_t ddcSpecificBytes = 1444;
inline constexpr std::size_t ducSpecificBytes = 60;
inline constexpr std::size_t highPriorityBytes = 1444;

// DDC entries the two long packets have room for: rate entries from byte 17 and
// phase words from byte 9, which end just before DUC0's at byte 329.
inline constexpr int maxDdcEntries = 80;
// DDCs with a data port (1035..1050): the most receivers the radio streams.
inline constexpr int maxReceivers = 16;

void writeGeneral(std::span<std::uint8_t, generalBytes> p) noexcept;
void writeDucSpecific(std::span<std::uint8_t, ducSpecificBytes> p) noexcept;
// `receivers` (0..16) enabled, `entries` (0..80) rate entries of `rateKhz`.
void writeDdcSpecific(std::span<std::uint8_t, ddcSpecificBytes> p, int receivers, int entries,
                      std::uint16_t rateKhz) noexcept;
// `ddcWords` (at most 80) are the phase words of DDC 0, 1, ...; `duc0` that of
// the transmit converter.
void writeHighPriority(std::span<std::uint8_t, highPriorityBytes> p, bool run, std::span<const std::uint32_t> ddcWords,
                       std::uint32_t duc0, std::uint8_t attenuator) noexcept;

// round-half-away-from-zero(frequency x 2^32 / clock) mod 2^32, exact in 128-bit
// integers for every 64-bit frequency, negative ones and those above the clock
// included. `clock` must be 2 or more.
std::uint32_t phaseWord(std::int64_t frequency, std::int32_t clock) noexcept;

} // namespace vc::p2
