#pragma once
// AM detector: the magnitude of each IQ sample less a slowly tracked DC level
// (a one-pole average with coefficient 0.01 per sample, kept in double), so the
// carrier's level leaves and only the modulation remains.
//
// A plain value: copying it copies the level.
#include "dsp/buffer/buff.h"

#include <cstdint>

namespace vc {

class envelopeDetector {
public:
    // out[i] = |in[i]| - level after level += 0.01 (|in[i]| - level).
    void process(const complexf* in, std::uint32_t n, float* out) noexcept;
    // The level starts at 1.0 again.
    void reset() noexcept { level_ = 1.0; }
    double level() const noexcept { return level_; }

private:
    double level_ = 1.0;
};

} // namespace vc
