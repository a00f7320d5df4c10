#pragma once
// The passes of a fixed FFT plan over its precomputed tables, in two builds of
// the same algorithm and working layout: one for every x86-64 processor (four
// lanes in 128-bit registers) and one for processors with AVX2 and FMA, which
// holds a whole group of four points, real and imaginary lanes, in one 256-bit
// register. The plan picks one when it is built (platform/cpu_features.h says
// whether the processor runs the second).
//
// Working layout: after the first pass the output array holds groups of four
// consecutive points as four real parts followed by four imaginary parts (32
// bytes a group, the footprint of four interleaved points); the last pass turns
// it back into interleaved complex values. Nothing here needs aligned memory.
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
};

using passesFunction = void (*)(const tables&, const float* in, float* out) noexcept;

// in and out must be different arrays of n interleaved complex values.
void passesSse(const tables& t, const float* in, float* out) noexcept;
void passesAvx2(const tables& t, const float* in, float* out) noexcept;

} // namespace vc::fftpass
