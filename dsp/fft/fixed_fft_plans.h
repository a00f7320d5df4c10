#pragma once
// The plans of the per-block sizes: forward 1024 (fast convolution), 2048
// (display spectra, the real transform through 1024) and 4096 (IQ corrector),
// inverse 1024 and 2048. Built once on first use and read-only afterwards.
#include "dsp/fft/fft_plan.h"

namespace vc {

// The fixed plan for n points in that direction, or nullptr when there is none.
const fftPlan* fixedFftPlan(std::uint32_t n, bool forward) noexcept;

} // namespace vc
