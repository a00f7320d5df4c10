/*
 * Turns radio settings and transmit samples into the numbers and bytes of protocol-1 control
 * packets. ncoWord calibrates a frequency and passes it through foldFrequency, while deriveGain
 * and makeDriveTable translate gain and drive levels into hardware codes. packTxSamples applies
 * the digital part of the drive level, limits the result and writes it as 16-bit words. No state
 * is kept here: the position of the audio ramp belongs to the caller.
 */
#include "radios/hpsdr1/p1_control.h"

#include <algorithm>
#include <cmath>

namespace vc::p1 {

namespace {

// Largest magnitude a transmit sample may reach, just inside the signed 16-bit range.
constexpr double fullScale = 32766.0;

// Writes the low 16 bits in two's complement, high byte first, so -1 becomes FF FF.
void put16(std::uint8_t* p, std::int32_t v) noexcept
{
    const auto u = static_cast<std::uint16_t>(v);
    p[0] = static_cast<std::uint8_t>(u >> 8);
    p[1] = static_cast<std::uint8_t>(u);
}

// Half away from zero, kept inside int32 so the 16-bit truncation is defined.
std::int32_t roundWord(double v) noexcept { return static_cast<std::int32_t>(std::clamp(std::round(v), -2.0e9, 2.0e9)); }

} // namespace

// Even zones run upwards and odd zones are mirrored. With a clock of 73728000 the half clock is
// 36864000, so 50000000 lies in zone 1 with a rest of 13136000 and folds to 23728000.
std::int64_t foldFrequency(std::int64_t frequency, std::int32_t clock) noexcept
{
    const std::int64_t h = std::max<std::int32_t>(clock, 2) / 2;
    const std::int64_t f = std::max<std::int64_t>(frequency, 0);
    const std::int64_t zone = f / h;
    const std::int64_t rest = f % h;
    return (zone & 1) != 0 ? h - rest : rest;
}

// Calibration comes before folding because in an odd zone the folded value falls as the real
// frequency rises; correcting afterwards would shift it the wrong way.
std::uint32_t ncoWord(std::int64_t frequency, double calibration, std::int32_t clock) noexcept
{
    // Calibration is kept near 1 by the radio; the clamp keeps a wild product defined.
    const double scaled = std::clamp(std::round(static_cast<double>(frequency) * calibration), 0.0, 9.0e18);
    // The cast loses nothing, as a folded value is at most half of an int32 clock.
    return static_cast<std::uint32_t>(foldFrequency(static_cast<std::int64_t>(scaled), clock));
}

// On the Hermes-Lite 2 the byte grows with the gain: 24 dB over a floor of -12 gives 36. On the
// other boards it is an attenuation and shrinks as the gain grows.
gainSetting deriveGain(std::int32_t g, std::int32_t minGain, bool hermesLite2, bool hermesLite) noexcept
{
    gainSetting s;
    if (hermesLite2) {
        s.attenuator = static_cast<std::uint8_t>((static_cast<std::int64_t>(g) - minGain) & 0xFF);
        return s;
    }
    // A gain of 24 over a floor of -12 gives b = 27, so attenuator 27 and no dither. A gain of 10
    // gives b = 41, which becomes attenuator 9 with the dither bit standing for the other 32 on
    // the first-generation Hermes-Lite.
    const std::int64_t b = static_cast<std::int64_t>(minGain) - g + 63;
    if (hermesLite) {
        s.setsDither = true;
        s.dither = b >= 32;
    }
    s.attenuator = static_cast<std::uint8_t>(b % 32);
    return s;
}

driveTable makeDriveTable(bool hermesLite2)
{
    driveTable t{};
    if (!hermesLite2) {
        for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = {i, 1.0};
        return t;
    }
    // Walks down from full drive. Steps 15 to 1 take five levels each, 255 to 181, and step 0
    // takes the remaining levels from 180 down.
    int step = 15;
    int sub = 0;
    for (int i = 255; i >= 1; --i) {
        // The hardware step sits in the upper four bits of the drive byte. Level 255 gives 240 at
        // scale 1, level 251 still 240 but 0.4 dB lower, and level 250 gives 224 at scale 1 again.
        t[static_cast<std::size_t>(i)] = {step * 16, std::pow(10.0, -(sub * 0.1) / 20.0)};
        if (++sub == 5 && step > 0) {
            sub = 0;
            --step;
        }
    }
    // Level 0 must be silent, so its scale is zero and not merely a small value.
    t[0] = {0, 0.0};
    return t;
}

void packTxSamples(const std::complex<float>* samples, int count, std::uint8_t* out, const txPacking& how,
                   std::int32_t& rampIndex) noexcept
{
    const double k = how.driveScale * fullScale;
    for (int n = 0; n < count; ++n, out += 8) {
        if (how.audioRamp) {
            // The mask keeps the index in range whatever the caller starts with, and 4095 is
            // followed by 0.
            const std::int32_t index = rampIndex & 4095;
            put16(out, index);
            put16(out + 2, index * 16);
            rampIndex = (index + 1) & 4095;
        } else {
            put16(out, 0);
            put16(out + 2, 0);
        }
        const double re = samples[n].real();
        const double im = samples[n].imag();
        if (how.cwInternal) {
            // The board's own keyer: any sample at full scale keys it.
            const double whole = std::isfinite(re) ? std::trunc(std::clamp(re, -256.0, 256.0)) : 0.0;
            // Only the real part counts and fractions are cut off: 0.99 leaves the key up, 1.0
            // sends 3.
            put16(out + 4, (static_cast<std::int32_t>(whole) & 0xFF) != 0 ? 3 : 0);
            put16(out + 6, 0);
            continue;
        }
        // NaN or infinity becomes zero here, since either would spoil the power sum and the
        // rounding below.
        double x = std::isfinite(re) ? re * k : 0.0;
        double y = std::isfinite(im) ? im * k : 0.0;
        const double power = x * x + y * y;
        // Both parts are scaled by the same factor, which keeps the phase; clipping them
        // separately would distort the signal. With re = im = 1 at full drive each part ends up at
        // 23169.
        if (power >= fullScale * fullScale) {
            const double limit = fullScale / std::sqrt(power);
            x *= limit;
            y *= limit;
        }
        // An odd zone mirrors the spectrum, and exchanging the two words mirrors it back.
        if (how.oddZone) {
            put16(out + 4, roundWord(y));
            put16(out + 6, roundWord(-x));
        } else {
            put16(out + 4, roundWord(-x));
            put16(out + 6, roundWord(y));
        }
    }
}

} // namespace vc::p1
