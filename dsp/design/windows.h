#pragma once
// Windows of the engine's filter design and of its display spectra.
#include "dsp/buffer/buff.h"

#include <cstdint>

namespace vc {

// The 7-term Blackman-Harris window of n points, sampled at (i + 0.5)/n so that it
// is symmetric and never exactly zero; computed in double, stored as float.
buff<float> blackmanHarris7(std::uint32_t n);

// 2048-point Blackman-Harris window scaled to unit mean, so a windowed display
// spectrum keeps the level of an unwindowed one. Built once, read-only afterwards.
const buff<float>& spectrumWindow();

// The same window as (w, w) pairs, to window complex samples with multiplyComponents.
const buff<complexf>& spectrumWindowPairs();

} // namespace vc
