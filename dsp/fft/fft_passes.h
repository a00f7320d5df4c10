#pragma once
// The passes of a fixed FFT plan over its precomputed tables. Two builds share
// one algorithm and working layout: one for every x86-64 processor (four lanes in
// 128-bit registers) and one for processors with AVX2 and FMA, which holds a whole
// group of four points, real and imaginary lanes, in one 256-bit register. A third
// for processors with AVX-512F works on groups of sixteen points with real and
// imaginary parts in separate 512-bit registers and takes its radix 16 first
// (plans of 256 points or more). The plan picks one when it is built.
//
// Working layout: after the first pass the output array holds groups of four
// (sixteen for the AVX-512 passes) consecutive points as their real parts followed
// by their imaginary parts (the footprint of as many interleaved points); the
// last pass turns it back into interleaved complex values. Nothing here needs
// aligned memory.
#include <cstddef>
#include <cstdint>

namespace vc::fftpass {

inline constexpr std::size_t maxStages = 6;

struct tables {
    std::uint32_t n = 0;
    bool inverse = false;
    // True for 2048 points: the outermost pass is radix 2 (tables cut from 4096 twiddles).
    bool radix2Last = false;
    // position[j], j < n/4: where the first-pass group fed by input j starts.
    const std::uint16_t* position = nullptr;
    std::size_t stageCount = 0;
    // Radix-4 pass q (0 outermost): per group of four j, w1, w2, w3 as four real
    // parts then four imaginary parts each (24 floats a group).
    const float* stage[maxStages] = {};
    // n-point twiddles, four real then four imaginary parts per group of four.
    const float* grouped = nullptr;
    // The same twiddles for the 256-bit build: per twiddle group [re re] then
    // [-im im] (16 floats for what takes 8 above).
    const float* wideStage[maxStages] = {};
    const float* wideGrouped = nullptr;

    // The AVX-512 passes' radices are 16 innermost, then 4s, then 2 outermost for
    // 2048 points. position16[j], j < n/16: where the group of the 16-point DFT
    // over inputs j + s*n/16 starts.
    const std::uint16_t* position16 = nullptr;
    std::size_t splitStageCount = 0;
    // Radix-4 pass q (0 innermost, span 16*4^q): per group of sixteen j, w1, w2,
    // w3 as sixteen real parts then sixteen imaginary parts each (96 floats a group).
    const float* splitStage[maxStages] = {};
    // The radix-2 pass's n/2 twiddles, sixteen real then sixteen imaginary parts a group.
    const float* splitGrouped = nullptr;
};

using passesFunction = void (*)(const tables&, const float* in, float* out) noexcept;

// in and out must be different arrays of n interleaved complex values.
void passesSse(const tables& t, const float* in, float* out) noexcept;
void passesAvx2(const tables& t, const float* in, float* out) noexcept;
void passesAvx512(const tables& t, const float* in, float* out) noexcept;

// True when this processor runs passesAvx2 / passesAvx512.
bool avx2Available() noexcept;
bool avx512Available() noexcept;

} // namespace vc::fftpass
