#pragma once
// The arithmetic of protocol-1 control packets that needs no radio: frequency
// folding into the first Nyquist zone, NCO words, the gain byte, the drive table
// and the packing of transmit samples into a frame's 8-byte slots.
#include <array>
#include <complex>
#include <cstdint>

#include "core/radio/frequency_arithmetic.h"

namespace vc::p1 {

inline constexpr std::size_t controlPacketBytes = 1032;
inline constexpr std::size_t commandBytes = 64;
inline constexpr int samplesPerFrame = 63;
inline constexpr int samplesPerPacket = 126;
inline constexpr int addresses = 46;

// Folds a frequency (clamped at 0) into 0..clock/2. `clock` must be 2 or more.
std::int64_t foldFrequency(std::int64_t frequency, std::int32_t clock) noexcept;
// The 32-bit word of `frequency` x `calibration` (rounded half away from zero), folded.
std::uint32_t ncoWord(std::int64_t frequency, double calibration, std::int32_t clock) noexcept;

// Address 0's C1 for a stream rate.
constexpr std::uint8_t sampleRateCode(std::int32_t rate) noexcept
{
    return rate == 96000 ? 1 : rate == 192000 ? 2 : rate == 384000 ? 3 : 0;
}

struct gainSetting {
    std::uint8_t attenuator = 0;
    // Only the first-generation Hermes-Lite scheme derives the dither bit.
    bool setsDither = false;
    bool dither = false;
};
// The attenuator byte (and dither bit) for gain `g` dB above the floor `minGain`.
gainSetting deriveGain(std::int32_t g, std::int32_t minGain, bool hermesLite2, bool hermesLite) noexcept;

struct driveLevel {
    std::int32_t driveByte = 0;
    double scale = 1.0;
};
using driveTable = std::array<driveLevel, 256>;
// Plain boards take the level as it is; the Hermes-Lite 2 has 16 hardware steps,
// filled in between with 0.1 dB digital steps and below the lowest with 0.5 dB.
driveTable makeDriveTable(bool hermesLite2);

struct txPacking {
    bool oddZone = false;
    double driveScale = 1.0; // the drive table's scale of the current level
    bool cwInternal = false;
    bool audioRamp = false; // board type 6: the audio slots carry a test ramp
};
// Writes `count` 8-byte slots at `out` from `samples`; `rampIndex` (0..4095)
// runs on across calls.
void packTxSamples(const std::complex<float>* samples, int count, std::uint8_t* out, const txPacking& how,
                   std::int32_t& rampIndex) noexcept;

} // namespace vc::p1
