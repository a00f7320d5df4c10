#pragma once
// The passes of a fixed FFT plan over its precomputed tables, in three builds.
// The 128-bit one runs on every x86-64 processor: groups of four consecutive
// points as four real parts followed by four imaginary parts, radix 4 throughout
// (radix 2 outermost for odd powers of two). The AVX2 (with FMA) and AVX-512F
// builds share a split layout of L = 8 or 16 lanes: groups of L points, L real
// parts then L imaginary parts, each in its own register, so twiddle products
// need no lane swaps; their first pass is an L-point DFT with one transpose, and
// pairs of radix-4 passes then run fused as one radix-16 sweep. The AVX2 build
// takes plans of 64 points or more, the AVX-512 one 256 or more. The plan picks
// one when it is built.
//
// In every build the first pass writes the working layout and the last turns it
// back into interleaved complex values. Nothing here needs aligned memory.
#include <cstddef>
#include <cstdint>

namespace vc::fftpass {

inline constexpr std::size_t maxStages = 6;

struct tables {
    std::uint32_t n = 0;
    bool inverse = false;
    // The 128-bit build, for odd powers of two: the outermost pass is radix 2
    // (tables cut from twice as many twiddles).
    bool radix2Last = false;
    // position[j], j < n/4: where the 128-bit first-pass group fed by input j starts.
    const std::uint16_t* position = nullptr;
    std::size_t stageCount = 0;
    // The 128-bit build's radix-4 pass q (0 outermost): per group of four j, w1,
    // w2, w3 as four real parts then four imaginary parts each (24 floats a group).
    const float* stage[maxStages] = {};
    // n-point twiddles, four real then four imaginary parts per group of four.
    const float* grouped = nullptr;

    // The split-layout passes (AVX-512 at sixteen lanes, AVX2 at eight) take
    // radix L = lanes innermost, then 4s, then 2 outermost when log2(n/L) is odd.
    // splitPosition[j], j < n/L: where the group of the L-point DFT over inputs
    // j + s*n/L starts.
    const std::uint16_t* splitPosition = nullptr;
    bool splitRadix2Last = false;
    std::size_t splitStageCount = 0;
    // Radix-4 pass q (0 innermost, span L*4^q): per group of L j, w1, w2, w3 as
    // L real parts then L imaginary parts each (6L floats a group).
    const float* splitStage[maxStages] = {};
    // The radix-2 pass's n/2 twiddles, L real then L imaginary parts a group.
    const float* splitGrouped = nullptr;
};

using passesFunction = void (*)(const tables&, const float* in, float* out) noexcept;

// in and out must be different arrays of n interleaved complex values.
void passesSse(const tables& t, const float* in, float* out) noexcept;
void passesAvx2(const tables& t, const float* in, float* out) noexcept;
void passesAvx512(const tables& t, const float* in, float* out) noexcept;

} // namespace vc::fftpass
