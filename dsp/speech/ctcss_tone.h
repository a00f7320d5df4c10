#pragma once
// Sub-audible tone of FM transmit: a complex oscillator stepped by a unit phasor,
// renormalised every 128 samples so its level never drifts, keeping its phase
// from block to block.
//
// A plain value: copying it copies the phase.
#include "dsp/buffer/buff.h"

namespace vc {

class ctcssTone {
public:
    // Adds amplitude x the oscillator to every sample of `block` (both parts)
    // for a tone of `frequency` Hz at `rate` samples per second.
    void addTo(const buff<complexf>& block, double frequency, double rate, float amplitude) noexcept;
    void reset() noexcept { oscillator_ = complexf(1.0f, 0.0f); }
    complexf oscillator() const noexcept { return oscillator_; }

private:
    complexf oscillator_{1.0f, 0.0f};
};

} // namespace vc
