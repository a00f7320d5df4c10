#pragma once
// Signals and measures for the mode tests: microphone blocks as the transceiver
// hands them over (both parts 0.707 x the sample), a run of a mode's transmit
// over many blocks, and windowed tone levels, all in double.
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include "core/radio/mod_demod.h"
#include "dsp/filter/fft_filter.h"

namespace vc::test {

using cd = std::complex<double>;

// Sum of real tones (amplitude, Hz) at 48 kHz, from sample `start`.
struct toneSet {
    std::vector<std::pair<double, double>> tones;
    double value(std::uint64_t n, double rate = 48000.0) const
    {
        double v = 0.0;
        for (const auto& [a, f] : tones) v += a * std::cos(2.0 * std::numbers::pi * f * double(n) / rate);
        return v;
    }
};

// One microphone block of 512 samples starting at sample `start`.
inline buff<complexf> micBlock(const toneSet& mic, std::uint64_t start)
{
    buff<complexf> b(512);
    for (std::uint32_t i = 0; i < 512; ++i) {
        const auto v = static_cast<float>(0.70710678 * mic.value(start + i));
        b[i] = complexf(v, v);
    }
    return b;
}

// `blocks` transmit blocks of `mode` for the microphone `mic`, concatenated.
inline std::vector<complexf> transmit(modDemod& mode, const toneSet& mic, int blocks)
{
    std::vector<complexf> out;
    for (int b = 0; b < blocks; ++b) {
        buff<complexf> o(512, complexf(0.0f, 0.0f));
        mode.modulate(micBlock(mic, std::uint64_t(b) * 512), o);
        out.insert(out.end(), o.begin(), o.end());
    }
    return out;
}

// The samples through a transceiver-like filter (1536 taps in 512-sample
// partitions over [low, high] at `rate`); a tail shorter than 512 is dropped.
inline std::vector<complexf> bandPass(const std::vector<complexf>& in, float low, float high, std::int32_t rate = 48000)
{
    fftFilter f(low, high, rate, 1536, 512);
    std::vector<complexf> out;
    for (std::size_t at = 0; at + 512 <= in.size(); at += 512) {
        for (std::uint32_t i = 0; i < 512; ++i) f.inputView()[i] = in[at + i];
        f.process();
        out.insert(out.end(), f.outputView().begin(), f.outputView().end());
    }
    return out;
}

// Blackman-Harris windowed correlation with e^(2 pi i f n / rate) over
// [from, from + count): the amplitude of a complex tone at f (negative f below 0 Hz).
// NaN, which fails any comparison, when the span runs past the samples.
template <class Sample>
double toneAmplitude(const std::vector<Sample>& s, double f, std::size_t from, std::size_t count, double rate = 48000.0)
{
    if (from > s.size() || count > s.size() - from) return std::numeric_limits<double>::quiet_NaN();
    cd sum = 0.0;
    double weight = 0.0;
    const double a[4] = {0.35875, 0.48829, 0.14128, 0.01168};
    for (std::size_t n = 0; n < count; ++n) {
        const double x = 2.0 * std::numbers::pi * (double(n) + 0.5) / double(count);
        const double w = a[0] - a[1] * std::cos(x) + a[2] * std::cos(2 * x) - a[3] * std::cos(3 * x);
        const double phase = -2.0 * std::numbers::pi * f * double(from + n) / rate;
        sum += cd(s[from + n]) * w * cd(std::cos(phase), std::sin(phase));
        weight += w;
    }
    return std::abs(sum) / weight;
}

// Amplitude of a real tone at f > 0 (twice its complex component).
inline double realToneAmplitude(const std::vector<float>& s, double f, std::size_t from, std::size_t count,
                                double rate = 48000.0)
{
    return 2.0 * toneAmplitude(s, f, from, count, rate);
}

inline double dB(double ratio) { return 20.0 * std::log10(ratio + 1e-300); }

// SINAD of a real tone at f over [from, from + count): the least-squares fit of
// a cos + b sin + c against what is left over, in dB.
inline double sinadDb(const std::vector<float>& s, double f, std::size_t from, std::size_t count, double rate = 48000.0)
{
    if (from > s.size() || count > s.size() - from) return std::numeric_limits<double>::quiet_NaN();
    // Normal equations of the three-term fit, solved by Cramer's rule.
    double m[3][3] = {}, r[3] = {};
    for (std::size_t n = 0; n < count; ++n) {
        const double x = 2.0 * std::numbers::pi * f * double(from + n) / rate;
        const double v[3] = {std::cos(x), std::sin(x), 1.0};
        for (int i = 0; i < 3; ++i) {
            r[i] += v[i] * s[from + n];
            for (int j = 0; j < 3; ++j) m[i][j] += v[i] * v[j];
        }
    }
    const auto det = [](double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    double c[3];
    const double d = det(m);
    for (int k = 0; k < 3; ++k) {
        double t[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) t[i][j] = j == k ? r[i] : m[i][j];
        c[k] = det(t) / d;
    }
    double signal = 0.0, residual = 0.0;
    for (std::size_t n = 0; n < count; ++n) {
        const double x = 2.0 * std::numbers::pi * f * double(from + n) / rate;
        const double fit = c[0] * std::cos(x) + c[1] * std::sin(x);
        signal += fit * fit;
        const double e = s[from + n] - fit - c[2];
        residual += e * e;
    }
    return 10.0 * std::log10(signal / residual);
}

} // namespace vc::test
