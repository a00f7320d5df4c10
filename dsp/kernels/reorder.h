#pragma once
// Kernels that move elements between indices; both always write a new buffer.
#include "dsp/buffer/buff.h"

namespace vc {

// out[i] = in[count - 1 - i]
buff<complexf> reverse(const buff<complexf>& in);
// out[(i + d) mod count] = in[i]; d = 0 or count gives a plain copy, larger d wraps.
buff<complexf> circularShift(const buff<complexf>& in, std::uint32_t d);

} // namespace vc
