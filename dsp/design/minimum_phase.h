#pragma once
// FFT-based analytic signal and minimum-phase conversion of FIR kernels.
#include "dsp/buffer/buff.h"

#include <cstdint>

namespace vc {

// The analytic signal of x: negative frequencies removed, positive ones doubled,
// DC (and the Nyquist bin of an even size) kept. A block of fewer than two
// samples comes back as a copy.
buff<complexf> hilbertTransform(buff<complexf> x);

// Points of the grid on which minimumPhase works; longer kernels are refused.
inline constexpr std::uint32_t minimumPhaseGrid = 32768;

// A kernel of h's length with the same magnitude response and minimum phase (its
// energy moved to the first taps), by the cepstral method on a 32768-point grid in
// double precision. A kernel longer than the grid is logged and handed back unchanged.
buff<complexf> minimumPhase(buff<complexf> h);

} // namespace vc
