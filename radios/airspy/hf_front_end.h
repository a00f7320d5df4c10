#pragma once
// How the Airspy HF+ front end follows the radio: its band by the tuned
// frequency, and the LNA and attenuator that give an rxGain on the HF band.
#include <cstdint>

namespace vc {

// 0 up to 30 MHz (HF: AGC off, the gain through LNA and attenuator), 1 up to
// 63 MHz, 2 above (AGC on, LNA off, no attenuation).
std::int32_t hfBand(std::uint32_t hz) noexcept;
inline constexpr std::int32_t noHfBand = 3;

struct hfGain {
    bool lna;
    // Attenuator steps of 6 dB, 0 to 8.
    std::uint8_t steps;
    // The gain the two give, in dB (the level scale takes it out again).
    std::int32_t dB;
};

inline constexpr std::int32_t minHfGain = -48;
inline constexpr std::int32_t maxHfGain = 6;

// rxGain clamped to -48..6: above 0 the LNA, each further 6 dB below -5 one
// attenuator step (-6 to -11 one, -48 eight).
hfGain hfGainFor(std::int32_t rxGain) noexcept;

} // namespace vc
