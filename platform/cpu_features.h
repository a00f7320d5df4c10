#pragma once
// The instruction sets the engine's vector code may use beyond the x86-64
// baseline (SSE2), detected once per process. The FFT plans and the buffer
// kernels both choose their builds from these answers, so the two never disagree.
namespace vc::platform {

// AVX2 together with FMA: the 256-bit builds need both.
bool cpuHasAvx2Fma() noexcept;

// AVX-512 Foundation (with AVX2 and FMA, which every such processor has), and
// an operating system that saves the 512-bit registers.
bool cpuHasAvx512() noexcept;

} // namespace vc::platform
