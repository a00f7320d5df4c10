/*
 * Runs the active kernel table over complex buffers, cutting the count to the shorter buffer where
 * the caller supplies the output and allocating the result where not.
 */
#include "dsp/kernels/magnitude.h"

#include "dsp/kernels/kernel_forms.h"

#include <algorithm>
#include <cmath>

namespace vc {

buff<complexf> clipToUnitCircle(const buff<complexf>& in, const buff<complexf>& out)
{
    activeKernels().clip(in.data(), out.data(), std::min(in.size(), out.size()));
    return out;
}

float clipToUnitCirclePeak(const buff<complexf>& in, const buff<complexf>& out)
{
    // The kernel's peak is re^2 + im^2, so the root is taken here: a largest sample of 3 + 4i
    // gives 25 and returns 5.
    const float peak = activeKernels().clip(in.data(), out.data(), std::min(in.size(), out.size()));
    return static_cast<float>(std::sqrt(static_cast<double>(peak)));
}

float peakPower(const buff<complexf>& in) { return activeKernels().peakPower(in.data(), in.size()); }

float peakMagnitude(const buff<complexf>& in)
{
    return static_cast<float>(std::sqrt(static_cast<double>(peakPower(in))));
}

buff<float> powerScaled(const buff<complexf>& in, float c)
{
    buff<float> out(in.size());
    activeKernels().powerScaled(in.data(), c, out.data(), in.size());
    return out;
}

buff<float> powerLog10(const buff<complexf>& in)
{
    buff<float> out(in.size());
    activeKernels().powerLog10(in.data(), out.data(), in.size());
    return out;
}

} // namespace vc
