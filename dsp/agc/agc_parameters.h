#pragma once
// The settings a gain stage reads at the start of every block, as plain values.
// The exported `agc` object fills one from its properties; tests and other users
// can fill one directly.
#include <cstdint>

namespace vc {

struct agcParameters {
    float attack = 0.01f;     // seconds, time constant of a gain reduction
    float decay = 0.2f;       // seconds, time constant of a gain increase
    float hang = 2.0f;        // seconds the gain is held after a reduction
    float maxGain = 80.0f;    // dB, ceiling of the automatic gain
    float volume = 1.0f;      // linear output factor
    float squelch = -180.0f;  // dB; -180 or below means no squelch
    double manualGain = 1.0;  // decimal exponent of the gain used while not enabled
    bool enabled = true;      // automatic gain; false selects the manual gain
};

// What the caller says about one block.
struct agcBlockOptions {
    bool hold = false;        // apply the automatic gain reached, neither measure nor adapt
    bool applyVolume = true;  // false uses 1.0 in place of `volume`
    float levelDb = 0.0f;     // the caller's signal level, compared with `squelch`
};

} // namespace vc
