#pragma once
// Tables every corrector shares, built by the first one made (from any thread)
// and read-only afterwards.
#include "dsp/buffer/buff.h"

namespace vc {

// 4096-point four-term Blackman-Harris window over 4095 intervals.
const buff<float>& iqCorrectorWindow();

// 4096 floats: a Gaussian bump of width 163 bins over a floor of 1e-5, indexed by
// the distance in bins from the bin the image is weighted around.
const float* iqCorrectorBinWeights();

} // namespace vc
