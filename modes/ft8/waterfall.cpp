/*
 * Computes the spectrogram that the sync search and the soft-bit step read. Overlapping frames are
 * windowed, transformed, turned into decibels and stored as bytes, while a histogram counts the
 * stored values. The noise level is taken from that histogram at the end, so it is in the same
 * half-decibel units as the magnitudes.
 */
#include "modes/ft8/waterfall.h"

#include "dsp/fft/fft.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vc::ft8 {

void computeWaterfall(const float* samples, waterfall& wf)
{
    const int bins = wf.bins;
    const auto n = static_cast<std::uint32_t>(4 * bins);
    // A Hann window that also brings 16-bit samples to about +-1.
    std::vector<float> window(n);
    for (std::uint32_t j = 0; j < n; ++j) {
        const float s = std::sin(static_cast<float>(j) * 3.1415927f / static_cast<float>(n - 1));
        window[j] = s * s / 32000.0f;
    }
    const float g = 2.0f / static_cast<float>(n);
    buff<float> frame(n);
    buff<complexf> spectrum(n / 2);
    std::vector<float> dB(n / 2 + 1);
    std::array<std::uint64_t, 256> histogram{};
    for (int block = 0; block < wf.blocks; ++block)
        for (int t = 0; t < 2; ++t) {
            // Frames advance by a quarter of their length: with 960 bins, 3840 samples from 0,
            // 960, 1920 and so on.
            const float* start = samples + static_cast<std::size_t>(block) * 2 * bins + static_cast<std::size_t>(t) * bins;
            for (std::uint32_t j = 0; j < n; ++j) frame[j] = start[j] * window[j];
            fftForwardReal(frame, spectrum);
            for (std::uint32_t j = 0; j <= n / 2; ++j) {
                const complexf x = realSpectrumBin(spectrum, j, n);
                // The 1e-10 keeps log10 finite on silence, which comes out near -100 dB.
                dB[j] = 10.0f * std::log10((x.real() * x.real() + x.imag() * x.imag()) * g * g + 1e-10f);
            }
            for (int f = 0; f < 2; ++f) {
                std::uint8_t* row = wf.magnitudes.data() + wf.rowStart(block, t, f);
                for (int b = 0; b < bins; ++b) {
                    // NaN (a non-finite sample) clamps to 0 like silence.
                    const float scaled = 2.0f * (dB[static_cast<std::size_t>(b) * 2 + f] + 120.0f);
                    // -20 dB is stored as 200. The limits are tested before the cast, as
                    // converting an out-of-range float or a NaN to int is undefined.
                    const int value = scaled >= 255.0f ? 255 : scaled > 0.0f ? static_cast<int>(scaled) : 0;
                    row[b] = static_cast<std::uint8_t>(value);
                    ++histogram[static_cast<std::size_t>(value)];
                }
            }
        }
    // Noise becomes the lowest value with at least 30 % of the magnitudes at or below it.
    const double target = 0.3 * static_cast<double>(wf.magnitudes.size());
    std::uint64_t count = 0;
    wf.noise = 255;
    for (int v = 0; v < 256; ++v) {
        count += histogram[static_cast<std::size_t>(v)];
        if (static_cast<double>(count) >= target) {
            wf.noise = v;
            break;
        }
    }
}

} // namespace vc::ft8
