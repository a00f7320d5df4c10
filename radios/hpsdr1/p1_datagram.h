#pragma once
// Reading protocol-1 datagrams from a board: the header, the two IQ frames of an
// endpoint-6 datagram (status word and sample groups) and the wideband samples
// of an endpoint-4 one. Pure functions over bytes that came off the network:
// every read is bounded by the sizes checked here, so the radio may hand them a
// datagram of any length.
#include <complex>
#include <cstddef>
#include <cstdint>

#include "core/net/wire_bytes.h"

namespace vc::p1 {

inline constexpr std::size_t datagramBytes = 1032;
inline constexpr std::size_t frameBytes = 512;
inline constexpr std::size_t frameOffset1 = 8;
inline constexpr std::size_t frameOffset2 = 520;
inline constexpr std::size_t frameHeaderBytes = 8;
inline constexpr std::size_t framePayloadBytes = 504;
inline constexpr std::size_t widebandSamples = 512;
// Receivers a board can announce in one frame; NCO words reach receiver 31.
inline constexpr int maxReceivers = 32;

enum class datagramKind { tooShort, iq, wideband, other };

struct datagramHeader {
    datagramKind kind = datagramKind::tooShort;
    std::uint32_t sequence = 0;
};

// Anything under 1032 bytes is tooShort; byte 2 other than 1, or an endpoint
// other than 4 and 6, is other.
datagramHeader readHeader(const std::uint8_t* bytes, std::size_t size) noexcept;

// Receivers in one IQ frame: the configured count unless the frame's third sync
// byte is a marker naming fewer. `configured` is clamped to 1..maxReceivers.
int receiversInFrame(const std::uint8_t* frame, int configured) noexcept;
// Sample groups per frame for n receivers (n at least 1).
constexpr int groupsPerFrame(int n) noexcept { return static_cast<int>(framePayloadBytes) / (6 * n + 2); }

struct frameStatus {
    bool decoded = false; // C0 bit 7 clear
    bool ptt = false;
    bool key = false;
    int address = 0; // 0..15
    std::uint8_t c1 = 0, c2 = 0, c3 = 0, c4 = 0;
};
frameStatus readStatus(const std::uint8_t* frame) noexcept;

// Converts `count` sample groups from group `first` of receiver `r` of a frame
// carrying `n` receivers into `out`, each 24-bit value times `scale`. With
// `firstIsImaginary` the first value of a group (I) becomes the imaginary part.
// Groups beyond the frame are not read: returns the count converted.
int convertSamples(const std::uint8_t* frame, int n, int r, int first, int count, double scale, bool firstIsImaginary,
                   std::complex<float>* out) noexcept;

using vc::sample24;

// Wideband sample k (0..511) of a 1024-byte payload: 16-bit little-endian.
constexpr std::int16_t widebandSample(const std::uint8_t* payload, std::size_t k) noexcept
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(payload[2 * k] | (payload[2 * k + 1] << 8)));
}

} // namespace vc::p1
