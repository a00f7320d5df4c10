/*
 * Turns each frame of samples into a few band values, and band values back into one value per bin.
 * The analyzer joins the high-passed new frame to the previous one, windows the pair, transforms
 * it and pools the squared magnitudes into overlapping triangular bands. Interpolation spreads
 * band values over the bins with the same triangle weights. The free functions keep nothing
 * between calls apart from the constant tables, while the analyzer carries filter and frame
 * memory, so frames must reach it in order.
 */
#include "dsp/noise/noise_spectrum.h"

#include "dsp/fft/fixed_fft_plans.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vc
{

// In units of four bins: the last edge, 100, is bin 400, where the band loops stop.
const std::array<int, noiseBands> noiseBandEdges = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12,
                                                    14, 16, 20, 24, 28, 34, 40, 48, 60, 78, 100};

const std::array<float, noiseFrameSize> &noiseReducerHalfWindow()
{
    static const std::array<float, noiseFrameSize> table = [] {
        std::array<float, noiseFrameSize> w{};
        for (int i = 0; i < noiseFrameSize; ++i) {
            // The s values for i and 511 - i are the sine and cosine of one angle, so their
            // squares add to 1. The outer sine then gets complementary angles too, which makes the
            // squared window values add to 1.
            const double s = std::sin(0.5 * std::numbers::pi * (i + 0.5) / noiseFrameSize);
            w[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(0.5 * std::numbers::pi * s * s));
        }
        return w;
    }();
    return table;
}

const std::array<float, noiseBands * noiseBands> &noiseReducerDctTable()
{
    static const std::array<float, noiseBands *noiseBands> table = [] {
        std::array<float, noiseBands * noiseBands> t{};
        for (int i = 0; i < noiseBands; ++i) {
            for (int k = 0; k < noiseBands; ++k) {
                double v = std::cos((i + 0.5) * k * std::numbers::pi / noiseBands);
                // With the sqrt(2/22) factor in noiseDct this gives the constant column unit
                // length like the others, so the transform is orthonormal.
                if (k == 0) v *= 0.70710677f;
                t[static_cast<std::size_t>(i * noiseBands + k)] = static_cast<float>(v);
            }
        }
        return t;
    }();
    return table;
}

void noiseHighPass(std::array<float, 2> &state, float *samples, int n) noexcept
{
    constexpr float b0 = -2.0f;
    constexpr float b1 = 1.0f;
    constexpr float a0 = -1.99599f;
    constexpr float a1 = 0.996f;
    for (int i = 0; i < n; ++i) {
        const double x = samples[i];
        // Transposed direct form: the output needs only state[0], and both memories are then
        // refilled from this x and y. state[0] must be updated first because it reads the old
        // state[1].
        const double y = x + state[0];
        state[0] = static_cast<float>(state[1] + (b0 * x - a0 * y));
        state[1] = static_cast<float>(b1 * x - a1 * y);
        samples[i] = static_cast<float>(y);
    }
}

void applyNoiseWindow(float *block) noexcept
{
    const auto &w = noiseReducerHalfWindow();
    for (int i = 0; i < noiseFrameSize; ++i) {
        block[i] *= w[static_cast<std::size_t>(i)];
        // The falling half mirrors the rising one, so one table of 512 serves all 1024 samples.
        block[noiseWindowSize - 1 - i] *= w[static_cast<std::size_t>(i)];
    }
}

void fftForward(const float *block, noiseSpectrum &spectrum) noexcept
{
    std::array<std::complex<float>, noiseWindowSize> in;
    std::array<std::complex<float>, noiseWindowSize> out;
    for (int i = 0; i < noiseWindowSize; ++i) in[static_cast<std::size_t>(i)] = {block[i], 0.0f};
    fixedFftPlan(noiseWindowSize, true)->transform(in.data(), out.data());
    constexpr float scale = 1.0f / noiseWindowSize;
    // The input is real, so the bins above 512 are conjugates of those kept and can be dropped.
    for (int k = 0; k < noiseBinCount; ++k)
        spectrum[static_cast<std::size_t>(k)] = out[static_cast<std::size_t>(k)] * scale;
}

void fftInverse(const noiseSpectrum &spectrum, float *block) noexcept
{
    std::array<std::complex<float>, noiseWindowSize> in;
    std::array<std::complex<float>, noiseWindowSize> out;
    for (int k = 0; k < noiseBinCount; ++k) in[static_cast<std::size_t>(k)] = spectrum[static_cast<std::size_t>(k)];
    // Rebuilds the dropped upper bins, for example bin 513 from bin 511 and bin 1023 from bin 1.
    for (int k = noiseBinCount; k < noiseWindowSize; ++k)
        in[static_cast<std::size_t>(k)] = std::conj(spectrum[static_cast<std::size_t>(noiseWindowSize - k)]);
    fixedFftPlan(noiseWindowSize, false)->transform(in.data(), out.data());
    for (int i = 0; i < noiseWindowSize; ++i) block[i] = out[static_cast<std::size_t>(i)].real();
}

namespace
{

// Shares each bin's value between the band it starts in and the next one.
template <typename BinValue> void spreadOverBands(noiseBandValues &bands, BinValue value) noexcept
{
    bands.fill(0.0f);
    for (int b = 0; b < noiseBands - 1; ++b) {
        const int start = 4 * noiseBandEdges[static_cast<std::size_t>(b)];
        const int n =
            4 * (noiseBandEdges[static_cast<std::size_t>(b + 1)] - noiseBandEdges[static_cast<std::size_t>(b)]);
        for (int j = 0; j < n; ++j) {
            const float e = value(start + j);
            // The weight moves linearly from band b to b + 1. Band 8 starts at bin 32 and band 9
            // at bin 40, so bin 34 has f = 0.25 and gives 0.75 of its value to band 8 and 0.25 to
            // band 9.
            const float f = static_cast<float>(j) / static_cast<float>(n);
            bands[static_cast<std::size_t>(b)] += (1.0f - f) * e;
            bands[static_cast<std::size_t>(b + 1)] += f * e;
        }
    }
    // The first and last bands have a triangle on one side only, so they are doubled to compare
    // with the others.
    bands[0] *= 2.0f;
    bands[noiseBands - 1] *= 2.0f;
}

} // namespace

void noiseBandEnergy(const noiseSpectrum &z, noiseBandValues &energy) noexcept
{
    spreadOverBands(energy, [&](int k) { return std::norm(z[static_cast<std::size_t>(k)]); });
}

void noiseBandCorrelation(const noiseSpectrum &x, const noiseSpectrum &p, noiseBandValues &correlation) noexcept
{
    spreadOverBands(correlation, [&](int k) {
        const auto a = x[static_cast<std::size_t>(k)];
        const auto b = p[static_cast<std::size_t>(k)];
        // The real part of x times conj(p): it equals the band energy when both spectra are the
        // same and goes negative where they are in opposite phase.
        return a.real() * b.real() + a.imag() * b.imag();
    });
}

void noiseInterpolateBands(const noiseBandValues &bands, float *bins) noexcept
{
    // The loop below ends at bin 399, so the bins above keep this zero.
    std::fill_n(bins, noiseBinCount, 0.0f);
    for (int b = 0; b < noiseBands - 1; ++b) {
        const int start = 4 * noiseBandEdges[static_cast<std::size_t>(b)];
        const int n =
            4 * (noiseBandEdges[static_cast<std::size_t>(b + 1)] - noiseBandEdges[static_cast<std::size_t>(b)]);
        for (int j = 0; j < n; ++j) {
            const float f = static_cast<float>(j) / static_cast<float>(n);
            bins[start + j] =
                (1.0f - f) * bands[static_cast<std::size_t>(b)] + f * bands[static_cast<std::size_t>(b + 1)];
        }
    }
}

void noiseDct(const float *in, float *out) noexcept
{
    const auto &table = noiseReducerDctTable();
    // in and out must not overlap, since every output reads the whole input.
    for (int k = 0; k < noiseBands; ++k) {
        float sum = 0.0f;
        for (int i = 0; i < noiseBands; ++i) sum += in[i] * table[static_cast<std::size_t>(i * noiseBands + k)];
        out[k] = sum * 0.30151135f;
    }
}

void noiseBandAnalyzer::windowed(const float *frame, std::array<float, noiseWindowSize> &block) noexcept
{
    std::copy(previousFrame_.begin(), previousFrame_.end(), block.begin());
    std::copy_n(frame, noiseFrameSize, block.begin() + noiseFrameSize);
    // Only the new half is filtered; the previous frame was stored already filtered, and a second
    // pass would also upset the filter's memory.
    noiseHighPass(highPassState_, block.data() + noiseFrameSize, noiseFrameSize);
    // Saved before windowing, because the next call weights these samples with the rising half
    // instead of the falling one.
    std::copy_n(block.begin() + noiseFrameSize, noiseFrameSize, previousFrame_.begin());
    applyNoiseWindow(block.data());
}

void noiseBandAnalyzer::analyse(const float *frame, noiseBandValues &energy) noexcept
{
    std::array<float, noiseWindowSize> block;
    windowed(frame, block);
    noiseSpectrum spectrum;
    fftForward(block.data(), spectrum);
    noiseBandEnergy(spectrum, energy);
}

void noiseBandAnalyzer::analyse(const float *frame, noiseBandValues &energy, noiseBandValues &earlier,
                                noiseBandValues &later) noexcept
{
    std::array<float, noiseWindowSize> block;
    // Called once for all three measurements, so the memories advance by a single frame.
    windowed(frame, block);
    noiseSpectrum spectrum;
    fftForward(block.data(), spectrum);
    noiseBandEnergy(spectrum, energy);

    std::array<float, noiseWindowSize> half = block;
    std::fill(half.begin() + noiseFrameSize, half.end(), 0.0f);
    fftForward(half.data(), spectrum);
    noiseBandEnergy(spectrum, earlier);
    // Starts again from the full block, as the later half was zeroed for the previous measurement.
    half = block;
    std::fill(half.begin(), half.begin() + noiseFrameSize, 0.0f);
    fftForward(half.data(), spectrum);
    noiseBandEnergy(spectrum, later);
}

} // namespace vc
