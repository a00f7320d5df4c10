#pragma once
// Test signals for the IQ corrector: tones on a noise floor, passed through an
// I/Q front end with a gain error, a phase error and a Q-branch delay (a phase
// error that grows with frequency), and the image rejection measured in double
// precision.
#include "dsp/buffer/buff.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace vc::testing {

struct imbalancedFrontEnd {
    std::vector<double> tones{0.1};  // fractions of the sample rate, each of period dividing `period`
    std::uint32_t period = 10;
    double amplitude = 0.3;
    double noise = 0.003;       // peak of the (triangular) noise per branch
    double gainError = 0.05;    // Q gain is 1 + gainError
    double phaseError = 0.05;   // radians, Q leads
    double delay = 0.0;         // samples, Q lags
    double dcI = 0.01, dcQ = -0.02;

    std::uint64_t n = 0;
    std::uint64_t rng = 0x9E3779B97F4A7C15ull;

    double uniform()
    {
        rng ^= rng << 13;
        rng ^= rng >> 7;
        rng ^= rng << 17;
        return double(rng >> 11) * 0x1.0p-53 - 0.5;
    }

    void fill(const buff<complexf>& b)
    {
        for (std::uint32_t k = 0; k < b.size(); ++k, ++n) {
            const double t = double(n % period);
            double re = noise * (uniform() + uniform()), im = noise * (uniform() + uniform());
            for (const double f : tones) {
                re += amplitude * std::cos(2 * std::numbers::pi * f * t);
                im += amplitude * std::sin(2 * std::numbers::pi * f * (t - delay));
            }
            const double q = (1.0 + gainError) * (im * std::cos(phaseError) + re * std::sin(phaseError));
            b[k] = complexf(float(re + dcI), float(q + dcQ));
        }
    }
};

// Power of the tone at +f over the power at -f, in dB, through a Blackman-Harris
// window, so that neither the noise nor the other tones leak into the two bins.
inline double imageRejectionDb(const std::vector<complexf>& x, double f)
{
    std::complex<double> plus = 0, minus = 0;
    const std::size_t n = x.size();
    for (std::size_t k = 0; k < n; ++k) {
        const double t = 2 * std::numbers::pi * double(k) / double(n - 1);
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        const double angle = 2 * std::numbers::pi * f * double(k);
        const std::complex<double> e(std::cos(angle), -std::sin(angle));
        const std::complex<double> xs(x[k].real(), x[k].imag());
        plus += w * xs * e;
        minus += w * xs * std::conj(e);
    }
    return 10.0 * std::log10(std::norm(plus) / std::norm(minus));
}

} // namespace vc::testing
