/*
 * Mixes a rotating phasor into a block in place, at one complex multiply per sample.
 */
#include "dsp/speech/ctcss_tone.h"

#include <cmath>

namespace vc {

void ctcssTone::addTo(const buff<complexf>& block, double frequency, double rate, float amplitude) noexcept
{
    const double omega = 2.0 * 3.141592653589793 * frequency / rate;
    const complexf step(static_cast<float>(std::cos(omega)), static_cast<float>(std::sin(omega)));
    complexf z = oscillator_;
    for (std::uint32_t i = 0; i < block.size(); ++i) {
        z *= step;
        block[i] += amplitude * z;
        if ((i + 1) % 128 == 0) z /= std::abs(z);
    }
    // A block can end between the 128-sample corrections, so the phasor is rescaled before it is
    // stored.
    oscillator_ = z / std::abs(z);
}

} // namespace vc
