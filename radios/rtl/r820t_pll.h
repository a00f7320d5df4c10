#pragma once
// The local oscillator an R820T tuner really sets for a requested frequency:
// the same integer PLL computation as librtlsdr's tuner driver (28.8 MHz
// crystal), so that the residual between the wanted and the real centre can be
// handed to the receive road as the receiver's offset. Pure; any thread.
#include <cstdint>

namespace vc {

struct r820tPll {
    // The intermediate frequency the driver adds, Hz.
    std::uint32_t intermediate = 0;
    // f + intermediate, as the driver computes it.
    std::uint32_t lo = 0;
    std::uint32_t mixDiv = 0;
    std::uint8_t nint = 0;
    std::uint16_t sdm = 0;
    // False when the driver finds no PLL values (it then reports lo and tunes nothing sensible).
    bool valid = false;
    // The oscillator, Hz, when valid.
    std::uint64_t oscillator = 0;
    // oscillator - intermediate - f as a signed 32-bit value; 0 when not valid.
    std::int32_t offset = 0;
};

// `frequency`: what the radio hands to rtlsdr_set_center_freq; `sampleRate`
// picks the driver's intermediate frequency.
r820tPll r820tPllModel(std::uint32_t frequency, std::int32_t sampleRate) noexcept;

} // namespace vc
