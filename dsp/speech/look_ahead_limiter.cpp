/*
 * Limits peaks block by block, taking each gain from magnitudes on both sides of the output
 * sample.
 */
#include "dsp/speech/look_ahead_limiter.h"

#include <algorithm>
#include <cmath>

namespace vc {

lookAheadLimiter::lookAheadLimiter(float factor)
    : factor_(factor), line_(window + blockSize, complexf(0.0f, 0.0f)), magnitude_(window + blockSize, 0.0f)
{
}

bool lookAheadLimiter::process(const buff<complexf>& in, const buff<complexf>& out)
{
    if (in.size() < blockSize || out.size() < blockSize || line_.empty()) return false;
    // The newest six samples must become history before the block overwrites them.
    line_.copyTo(blockSize, window, line_, 0);
    magnitude_.copyTo(blockSize, window, magnitude_, 0);
    in.copyTo(0, blockSize, line_, window);
    for (std::uint32_t i = window; i < window + blockSize; ++i) magnitude_[i] = std::abs(line_[i]);
    for (std::uint32_t i = 0; i < blockSize; ++i) {
        const float* m = magnitude_.data() + i;
        const float p = std::max({m[0], m[1], m[2], m[3], m[4], m[5]});
        // Both branches give factor_ at p = 1, so the gain has no step there; p = 2 gives factor_
        // / 3, and that peak leaves at 2/3 of factor_.
        const float gain = p <= 1.0f ? factor_ : factor_ / (2.0f * p - 1.0f);
        out[i] = line_[i + centre] * gain;
    }
    return true;
}

void lookAheadLimiter::reset()
{
    line_.fill(complexf(0.0f, 0.0f));
    magnitude_.fill(0.0f);
}

} // namespace vc
