/*
 * Gathers the windowed log spectra of three blocks, turns the peaks of the smoothed sum into
 * candidates, then starts again from zero. sum_ and blocks_ carry the state between add calls, so
 * the first two blocks of each group return an empty list.
 */
#include "modes/psk/psk_signal_search.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/fft/fft.h"

namespace vc::psk {
namespace {

constexpr double binHz = 8000.0 / signalSearch::blockSize;

} // namespace

signalSearch::signalSearch() : windowed_(blockSize), spectrum_(blockSize / 2)
{
    constexpr double pi = std::numbers::pi;
    for (int i = 0; i < blockSize; ++i) {
        const double t = (i + 0.5) / blockSize;
        window_[static_cast<std::size_t>(i)] = static_cast<float>(
            0.35875 - 0.48829 * std::cos(2 * pi * t) + 0.14128 * std::cos(4 * pi * t) - 0.01168 * std::cos(6 * pi * t));
    }
}

std::vector<signalCandidate> signalSearch::add(const float* block)
{
    for (std::uint32_t i = 0; i < blockSize; ++i) windowed_[i] = block[i] * window_[i];
    fftForwardReal(windowed_, spectrum_);
    for (std::uint32_t k = 0; k < blockSize / 2; ++k) {
        const complexf bin = realSpectrumBin(spectrum_, k, blockSize);
        // The 1e-37 keeps the logarithm finite for a bin without power.
        sum_[k] += std::log10(static_cast<double>(bin.real()) * bin.real() +
                              static_cast<double>(bin.imag()) * bin.imag() + 1e-37);
    }
    if (++blocks_ < 3) return {};
    blocks_ = 0;
    std::array<double, blockSize / 2> s{};
    for (std::size_t k = 2; k + 2 < s.size(); ++k) s[k] = sum_[k - 2] + sum_[k - 1] + sum_[k] + sum_[k + 1] + sum_[k + 2];
    std::vector<signalCandidate> found;
    // s is filled for bins 2 to 253 only, so these limits keep both neighbours valid.
    for (std::size_t i = 3; i <= 252; ++i) {
        if (!(s[i] > s[i - 1] && s[i] > s[i + 1])) continue;
        // Vertex of the parabola through three sums: 10, 12, 11 around bin 64 give curvature 6 and
        // offset 1/6, and 64.17 · 15.625 Hz rounds to 1003 Hz.
        const double curvature = 2.0 * (2.0 * s[i] - s[i - 1] - s[i + 1]);
        const double offset = curvature != 0.0 ? (s[i + 1] - s[i - 1]) / curvature : 0.0;
        // Bin i is centred on i·b: the peak sits at the interpolated bin, not half a bin above it.
        found.push_back({static_cast<std::int32_t>(std::lround((static_cast<double>(i) + offset) * binHz)), s[i]});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const signalCandidate& a, const signalCandidate& b) { return a.strength > b.strength; });
    sum_.fill(0.0);
    return found;
}

} // namespace vc::psk
