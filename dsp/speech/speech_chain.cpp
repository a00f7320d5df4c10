/*
 * Carries a speech block through two calls that share the microphone filter's output buffer:
 * shape() leaves its result there and finish() reads it, so each new block needs shape() first.
 */
#include "dsp/speech/speech_chain.h"

#include <cmath>

namespace vc {

speechChain::speechChain(float low, float high, float limiterFactor)
    : micFilter_(low, high, 48000, micTaps, blockSize), clipFilter_(low, high, 48000, clipTaps, blockSize),
      limiter_(limiterFactor)
{
}

const buff<complexf>& speechChain::shape(const buff<complexf>& mic, float gain)
{
    // A refused block leaves the previous output in place, so finish() must not follow an empty
    // result.
    if (mic.size() != blockSize || micFilter_.partitionSize() != blockSize) return none_;
    mic.copy(micFilter_.inputView());
    micFilter_.process();
    for (complexf& z : micFilter_.outputView()) z *= gain;
    return micFilter_.outputView();
}

bool speechChain::finish(const buff<complexf>& out)
{
    if (out.size() < blockSize || clipFilter_.partitionSize() != blockSize) return false;
    const buff<complexf>& shaped = micFilter_.outputView();
    const buff<complexf>& clipIn = clipFilter_.inputView();
    for (std::uint32_t i = 0; i < blockSize; ++i) {
        const complexf z = shaped[i];
        // This is the squared magnitude: 3 + 4i gives 25 and is divided by 5. An infinite p is
        // silenced as well.
        const float p = z.real() * z.real() + z.imag() * z.imag();
        // A NaN is silenced here rather than carried into every later block.
        clipIn[i] = p <= 1.0f ? z : (std::isfinite(p) ? z / std::sqrt(p) : complexf(0.0f, 0.0f));
    }
    // Filtering the clipped signal can lift peaks above 1 again, so the limiter comes last.
    clipFilter_.process();
    return limiter_.process(clipFilter_.outputView(), out);
}

void speechChain::reset()
{
    micFilter_.reset();
    clipFilter_.reset();
    limiter_.reset();
}

} // namespace vc
