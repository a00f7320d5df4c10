#include "dsp/demod/envelope_detector.h"

#include <cmath>

namespace vc {

void envelopeDetector::process(const complexf* in, std::uint32_t n, float* out) noexcept
{
    double level = level_;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double e = std::hypot(in[i].real(), in[i].imag());
        // A sample that is not finite is left out of the level, which would keep it for good.
        if (!std::isfinite(e)) {
            out[i] = 0.0f;
            continue;
        }
        level += 0.01 * (e - level);
        out[i] = static_cast<float>(e - level);
    }
    level_ = level;
}

} // namespace vc
