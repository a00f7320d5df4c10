#pragma once
// Double-precision references for the filter and resampler tests: responses of
// float taps, direct convolution, complex tones and tone fits.
#include "dsp/buffer/buff.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace vc::test {

using cd = std::complex<double>;

// H(f) = sum h[n] e^(-2 pi i f n / rate), in double from the float taps.
template <class Tap>
cd response(const buff<Tap>& h, double f, double rate)
{
    const double w = -2.0 * std::numbers::pi * f / rate;
    cd sum = 0;
    // The phasor is stepped by complex multiplication and renewed every 64 taps, so
    // its rounding stays far below the figures under test.
    const cd step(std::cos(w), std::sin(w));
    cd phasor = 1;
    for (std::uint32_t n = 0; n < h.size(); ++n) {
        if (n % 64 == 0) phasor = cd(std::cos(w * n), std::sin(w * n));
        sum += cd(h[n]) * phasor;
        phasor *= step;
    }
    return sum;
}

inline double toDb(double magnitude) { return 20.0 * std::log10(magnitude + 1e-300); }

template <class Tap>
double responseDb(const buff<Tap>& h, double f, double rate)
{
    return toDb(std::abs(response(h, f, rate)));
}

// y[t] = sum h[k] x[t - k] over the whole input, zeros before it.
inline std::vector<cd> convolve(const std::vector<cd>& x, const buff<complexf>& h)
{
    std::vector<cd> y(x.size());
    for (std::size_t t = 0; t < x.size(); ++t) {
        cd sum = 0;
        const std::size_t kmax = std::min<std::size_t>(h.size() - 1, t);
        for (std::size_t k = 0; k <= kmax; ++k) sum += cd(h[std::uint32_t(k)]) * x[t - k];
        y[t] = sum;
    }
    return y;
}

// sqrt(sum |a - b|^2 / sum |b|^2) over [from, a.size()).
inline double relativeRms(const std::vector<cd>& a, const std::vector<cd>& b, std::size_t from = 0)
{
    double err = 0, ref = 0;
    for (std::size_t i = from; i < a.size(); ++i) {
        err += std::norm(a[i] - b[i]);
        ref += std::norm(b[i]);
    }
    return std::sqrt(err / ref);
}

inline complexf tone(double f, double rate, std::int64_t n, double amplitude = 1.0)
{
    const double phase = 2.0 * std::numbers::pi * std::fmod(f * double(n) / rate, 1.0);
    return complexf(float(amplitude * std::cos(phase)), float(amplitude * std::sin(phase)));
}

inline double meanPower(const std::vector<cd>& x, std::size_t from = 0)
{
    double p = 0;
    for (std::size_t i = from; i < x.size(); ++i) p += std::norm(x[i]);
    return p / double(x.size() - from);
}

// Signal to noise-and-distortion of a complex tone of known frequency: the
// least-squares amplitude of e^(2 pi i f n / rate) against the remaining residual.
inline double sinadDb(const std::vector<cd>& x, double f, double rate, std::size_t from)
{
    cd projection = 0;
    const std::size_t count = x.size() - from;
    std::vector<cd> basis(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double phase = 2.0 * std::numbers::pi * std::fmod(f * double(from + i) / rate, 1.0);
        basis[i] = cd(std::cos(phase), std::sin(phase));
        projection += x[from + i] * std::conj(basis[i]);
    }
    const cd a = projection / double(count);
    double residual = 0;
    for (std::size_t i = 0; i < count; ++i) residual += std::norm(x[from + i] - a * basis[i]);
    return 10.0 * std::log10(std::norm(a) * double(count) / residual);
}

} // namespace vc::test
