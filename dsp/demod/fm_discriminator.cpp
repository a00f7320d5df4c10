/*
 * Demodulates FM from the cross and dot products of neighbouring samples, which are the imaginary
 * and real parts of the current sample times the conjugate of the one before, so no absolute phase
 * needs unwrapping.
 */
#include "dsp/demod/fm_discriminator.h"

#include "dsp/helpers/atan4.h"

#include <cmath>

namespace vc {

void fmDiscriminator::process(const complexf* in, std::uint32_t n, float scale, float* out) noexcept
{
    constexpr float pi = 3.1415927f;
    complexf p = previous_;
    for (std::uint32_t start = 0; start < n; start += 4) {
        const std::uint32_t count = n - start < 4 ? n - start : 4;
        float cross[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float dot[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        float t[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float inverse[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (std::uint32_t j = 0; j < count; ++j) {
            const complexf c = in[start + j];
            cross[j] = p.real() * c.imag() - p.imag() * c.real();
            dot[j] = p.real() * c.real() + p.imag() * c.imag();
            t[j] = std::abs(cross[j] / dot[j]);
            inverse[j] = 1.0f / t[j];
            p = c;
        }
        float a[4];
        atan4(a, t, inverse);
        for (std::uint32_t j = 0; j < count; ++j) {
            // The arctangent sees only the ratio's magnitude, so the two signs restore the
            // quadrant: cross 1 and dot -1 give t = 1, a = pi/4 and a step of 3 pi/4.
            float step = dot[j] > 0.0f ? a[j] : pi - a[j];
            if (cross[j] < 0.0f) step = -step;
            const float value = step * scale;
            out[start + j] = std::isnan(value) ? 0.0f : value;
        }
    }
    previous_ = p;
}

} // namespace vc
