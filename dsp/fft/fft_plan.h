#pragma once
// A fixed FFT plan of the engine's own: a decimation-in-time transform of radix-4
// passes (one radix-2 pass outermost for odd powers of two, a radix-16 one
// innermost in the AVX-512 build) with vector butterflies over precomputed,
// grouped twiddles. Its tables are built once and read-only afterwards, so one
// plan serves every thread. n = 2^k with 4 <= k <= 12.
#include "dsp/fft/fft_passes.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace vc {

class fftPlan {
public:
    // Which build of the passes runs: the widest this processor has, or one
    // named (tests and benchmarks compare them). sse runs on every x86-64
    // processor. avx2 takes plans of 64 points or more, avx512 of 256 or more; a
    // smaller one runs the widest of the others that takes it.
    enum class passes { widest, sse, avx2, avx512 };

    // True when this processor runs that build.
    static bool runs(passes which) noexcept;

    // Throws std::invalid_argument for a size outside the range or a build this
    // processor does not run.
    fftPlan(std::uint32_t n, bool inverse, passes which = passes::widest);
    fftPlan(const fftPlan&) = delete;
    fftPlan& operator=(const fftPlan&) = delete;

    std::uint32_t size() const noexcept { return size_; }
    bool inverse() const noexcept { return inverse_; }

    // out[0 ... n-1] := unscaled transform of in[0 ... n-1]. in and out must be
    // different arrays; neither needs any alignment.
    void transform(const std::complex<float>* in, std::complex<float>* out) const noexcept;

    // Packed spectrum of 2n real values through this n-point plan: out[0] =
    // (X[0], X[n]), out[k] = X[k] for k = 1 ... n-1. in and out must not overlap.
    void transformReal(const float* in, std::complex<float>* out) const noexcept;

private:
    std::uint32_t size_;
    bool inverse_;
    std::vector<std::uint16_t> position_;
    std::vector<float> groupedTwiddles_;
    std::vector<std::vector<float>> stageTables_;
    std::vector<std::uint16_t> splitPosition_;
    std::vector<float> splitGroupedTwiddles_;
    std::vector<std::vector<float>> splitStageTables_;
    // e^(-+i*pi*k/n), k = 0 ... n/2, for the real transform's recombination.
    std::vector<std::complex<float>> halfTwiddles_;
    fftpass::tables tables_;
    fftpass::passesFunction run_;
};

} // namespace vc
