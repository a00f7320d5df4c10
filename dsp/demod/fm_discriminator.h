#pragma once
// Phase-step discriminator of the FM receiver: for each sample, the angle
// between it and the one before, times a scale, four samples at a time through
// the vectorised arctangent. The last sample of a block is kept for the next, so
// blocks of any length (a multiple of four or not) join without a seam.
//
// A value that is not a number (a zero sample beside another) comes out as 0,
// so silence in the IQ never poisons the audio filters after it.
//
// A plain value: copying it copies its one sample of state.
#include "dsp/buffer/buff.h"

#include <cstdint>

namespace vc {

class fmDiscriminator {
public:
    // out[i] = scale x (phase of in[i] minus phase of in[i - 1]), in (-pi, pi] x scale.
    void process(const complexf* in, std::uint32_t n, float scale, float* out) noexcept;
    // The previous sample is (1, 0) again.
    void reset() noexcept { previous_ = complexf(1.0f, 0.0f); }

private:
    complexf previous_{1.0f, 0.0f};
};

} // namespace vc
