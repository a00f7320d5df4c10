#include "dsp/demod/stereo_pilot.h"

#include <algorithm>
#include <cmath>

namespace vc {

namespace {

constexpr double twoPi = 2.0 * 3.141592653589793;
constexpr double nominal = twoPi * 19000.0 / 384000.0;
constexpr double halfRange = twoPi * 25.0 / 384000.0;
constexpr double k = 0.000507236341945827; // 2 pi x 31 / 384000, the loop gain
// Poles of the arms' low-pass for 57.3 and 266.55 Hz at 384 kHz; unity gain at DC.
const double p1 = std::exp(-0.0009375690836459398);
const double p2 = std::exp(-0.004361414297483861);
const float a1 = float(-(p1 + p2));
const float a2 = float(p1 * p2);
const float g = float(1.0 - (p1 + p2) + p1 * p2);
// The integrator's zero, 5.765 Hz at 384 kHz, folded into its gain.
const double kz = k * std::exp(-9.432959454134107e-05);

} // namespace

void stereoPilot::process(const float* x, std::uint32_t n, float* out) noexcept
{
    for (std::uint32_t s = 0; s < n; ++s) {
        const auto measured = static_cast<float>(phase_);
        const float in = x[s];
        const float i = std::sin(measured) * in;
        const float q = std::cos(measured) * in;
        const float iy = g * i - a1 * i1_ - a2 * i2_;
        i2_ = i1_;
        i1_ = iy;
        const float qy = g * q - a1 * q1_ - a2 * q2_;
        q2_ = q1_;
        q1_ = qy;
        const float e = iy > std::abs(qy) ? qy / iy : (qy > 0.0f ? 1.0f : -1.0f);
        step_ += k * e - kz * error_;
        error_ = e;
        step_ = std::clamp(step_, nominal - halfRange, nominal + halfRange);
        phase_ += step_;
        if (phase_ > twoPi) phase_ -= twoPi;
        out[s] = 2.0f * std::sin(2.0f * measured);
    }
}

} // namespace vc
