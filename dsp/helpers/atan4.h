#pragma once
// Four arctangents at once for the FM discriminator: a >= 0 in, [0, pi/2] out.
// Range reduction at tan(pi/8) and tan(3*pi/8), then a single-precision odd
// polynomial; the three ranges are chosen with masks, not branches.

namespace vc {

// out[i] = atan(a[i]) for a[i] >= 0; inverse[i] = 1 / a[i] (the caller has it
// already, and it is only read above tan(3*pi/8)).
void atan4(float* out, const float* a, const float* inverse) noexcept;

} // namespace vc
