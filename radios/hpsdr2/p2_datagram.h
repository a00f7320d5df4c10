#pragma once
// Reading what a protocol-2 board sends. The sender decides what a datagram is:
// its address must be the board's and its port names the stream. Pure functions
// over bytes that came off the network: a datagram of any length from anyone is
// classified without reading past its end, and the readers below are only
// handed datagrams that classify() found long enough.
#include <complex>
#include <cstddef>
#include <cstdint>

namespace vc::p2 {

inline constexpr std::uint16_t statusPort = 1025;
inline constexpr std::uint16_t microphonePort = 1026;
inline constexpr std::uint16_t widebandPort = 1027;
inline constexpr std::uint16_t firstDdcPort = 1035;
inline constexpr std::uint16_t lastDdcPort = 1050;

inline constexpr std::size_t ddcBytes = 1444;
inline constexpr std::size_t ddcFirstSample = 16;
inline constexpr int ddcSamples = 238;
inline constexpr std::size_t widebandBytes = 1028;
inline constexpr int widebandSamples = 512;
inline constexpr std::size_t statusBytes = 6;

enum class kind {
    foreign,    // not from the board's address
    tooShort,   // a stream datagram shorter than its layout
    status,
    microphone, // only counted
    wideband,
    ddc,
    ignored,    // the board's, from a port that carries nothing for us
};

struct datagram {
    kind what = kind::ignored;
    int ddc = 0;               // 0..15 for kind::ddc
    std::uint32_t sequence = 0; // ddc and wideband
};

// `fromAddress` and `board` are IPv4 addresses as 32-bit numbers.
datagram classify(const std::uint8_t* bytes, std::size_t size, std::uint32_t fromAddress, std::uint16_t fromPort,
                  std::uint32_t board) noexcept;

// Status datagram (at least statusBytes): the ADC0 overload bit.
constexpr bool adcOverload(const std::uint8_t* bytes) noexcept { return (bytes[5] & 1) != 0; }

// Converts samples first .. first + count - 1 (clamped to the 238) of a DDC
// datagram (at least ddcBytes) into `out`, each 24-bit value as a signed 32-bit
// number times `scale`. With `firstIsImaginary` the first value of a sample (I)
// becomes the imaginary part. Returns the count converted.
int convertDdc(const std::uint8_t* bytes, int first, int count, double scale, bool firstIsImaginary,
               std::complex<float>* out) noexcept;

// Wideband sample k (0..511) of a wideband datagram: 16-bit big-endian.
std::int16_t widebandSample(const std::uint8_t* bytes, int k) noexcept;

} // namespace vc::p2
