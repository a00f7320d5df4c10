#pragma once
// The noise reducer's spectral analysis: the input high-pass, the 1024-point
// power-complementary window, the transforms, the 22 triangular bands and their
// DCT. The reducer and the model trainer's feature tool both measure through
// these, so the engine and its training data agree to the bit.
//
// The shared tables are built on first use by any thread (function-local
// statics) and read-only afterwards.
#include <array>
#include <complex>
#include <cstdint>

namespace vc
{

constexpr int noiseFrameSize = 512; // hop, samples at 48 kHz
constexpr int noiseWindowSize = 1024;
constexpr int noiseBinCount = 513; // DC to half the rate, 46.875 Hz apart
constexpr int noiseBands = 22;
constexpr int noiseFirstSilencedBin = 400; // bins from here up lie beyond the last band

using noiseSpectrum = std::array<std::complex<float>, noiseBinCount>;
using noiseBandValues = std::array<float, noiseBands>;

// Band b starts at bin 4 * noiseBandEdges[b].
extern const std::array<int, noiseBands> noiseBandEdges;

// w[i] = sin(pi/2 sin^2(pi/2 (i + 0.5) / 512)); the window is w[i] for sample i and
// for sample 1023 - i, and w[i]^2 + w[511 - i]^2 = 1.
const std::array<float, noiseFrameSize> &noiseReducerHalfWindow();

// Entry (i, k) at i * 22 + k = cos((i + 0.5) k pi / 22), column 0 times sqrt(0.5).
const std::array<float, noiseBands * noiseBands> &noiseReducerDctTable();

// The input high-pass (1 - 2z^-1 + z^-2) / (1 - 1.99599z^-1 + 0.996z^-2), in place
// over n samples; state holds its two memories.
void noiseHighPass(std::array<float, 2> &state, float *samples, int n) noexcept;

// Multiplies 1024 samples by the window.
void applyNoiseWindow(float *block) noexcept;

// X[k] = (1/1024) sum of x[n] e^(-2 pi i k n / 1024), k = 0 ... 512, of 1024 real samples.
void fftForward(const float *block, noiseSpectrum &spectrum) noexcept;

// The real part of the unscaled inverse of the spectrum extended by conjugate
// symmetry, 1024 samples; the inverse of fftForward.
void fftInverse(const noiseSpectrum &spectrum, float *block) noexcept;

// Band energies: each bin's |Z|^2 shared between its two neighbouring bands.
void noiseBandEnergy(const noiseSpectrum &z, noiseBandValues &energy) noexcept;

// The same with X.re P.re + X.im P.im in place of |Z|^2.
void noiseBandCorrelation(const noiseSpectrum &x, const noiseSpectrum &p, noiseBandValues &correlation) noexcept;

// bins[0 ... 512] := the band values interpolated linearly between band centres;
// bins from 400 up are 0.
void noiseInterpolateBands(const noiseBandValues &bands, float *bins) noexcept;

// out[k] = sqrt(2/22) sum of in[i] dct(i, k).
void noiseDct(const float *in, float *out) noexcept;

// Band energies of a signal by the reducer's own analysis (high-pass, window of
// the previous and current frame, transform): what the trainer measures clean
// speech and noise with. One thread at a time.
class noiseBandAnalyzer
{
public:
    // energy := the bands of the window ending with frame (512 samples).
    void analyse(const float *frame, noiseBandValues &energy) noexcept;

    // The same window measured twice more with one half zeroed after windowing:
    // earlier keeps the previous frame's half, later this frame's. What each
    // output frame of the overlap-add owes to this window.
    void analyse(const float *frame, noiseBandValues &energy, noiseBandValues &earlier,
                 noiseBandValues &later) noexcept;

private:
    // block := the windowed high-passed previous and current frame; advances the memories.
    void windowed(const float *frame, std::array<float, noiseWindowSize> &block) noexcept;

    std::array<float, 2> highPassState_{};
    std::array<float, noiseFrameSize> previousFrame_{};
};

} // namespace vc
