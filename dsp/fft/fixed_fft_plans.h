#pragma once
// The plans of the per-block sizes: 1024 (fast convolution), 2048 (display
// spectra, the real transform through 1024) and 4096 (IQ corrector), both
// directions (the front end transforms back at these sizes too). Built once on
// first use and read-only afterwards.
#include "dsp/fft/fft_plan.h"

namespace vc {

// The fixed plan for n points in that direction, or nullptr when there is none.
const fftPlan* fixedFftPlan(std::uint32_t n, bool forward) noexcept;

} // namespace vc
