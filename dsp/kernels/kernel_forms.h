#pragma once
// The loops of the buffer kernels, each in several builds ("forms") of the same
// arithmetic: a scalar form, the reference every other form is tested against;
// an SSE form, which every x86-64 processor runs; an AVX2/FMA form, and an
// AVX-512 form (the AVX2 one with wider sums of products, the one kernel the
// wider registers speed up measurably), for processors that have them. The
// widest form the processor runs is chosen once, on first use; tests and
// benchmarks may force another.
//
// The loops work on raw arrays, counts in elements, complex values as (re, im)
// float pairs; nothing needs more than the element's own alignment. An output
// may be the same array as an operand (each output element depends only on the
// operand elements of its own index) but must not overlap it at another offset.
//
// Forms agree bit for bit, with two exceptions: a vector form may fuse the
// multiplies and adds of the sums of products and add their terms in another
// order (each form's result stays within the rounding error of the exact sum),
// and the vector logarithms are log10x4's algorithm rather than the C library's
// (both within an ulp).
#include <complex>
#include <cstddef>

namespace vc {

enum class kernelForm { scalar, sse, avx2, avx512 };

struct kernelTable {
    kernelForm form;

    // out[i] = a[i] + b[i], a[i] * b[i], c * a[i] over n floats.
    void (*add)(const float* a, const float* b, float* out, std::size_t n);
    void (*multiply)(const float* a, const float* b, float* out, std::size_t n);
    void (*scale)(const float* a, float c, float* out, std::size_t n);

    // Complex products over n values: out[i] = a[i] * b[i], acc[i] += a[i] * b[i],
    // out[i] = a[i] * c.
    void (*complexMultiply)(const std::complex<float>* a, const std::complex<float>* b, std::complex<float>* out,
                            std::size_t n);
    void (*complexMultiplyAccumulate)(const std::complex<float>* a, const std::complex<float>* b,
                                      std::complex<float>* acc, std::size_t n);
    void (*complexScale)(const std::complex<float>* a, std::complex<float> c, std::complex<float>* out,
                         std::size_t n);
    // acc[i] = (add ? acc[i] : 0) + sum over t < terms of x[t][i] * h[t][i]: the
    // fast-convolution filter's products of every partition with its input spectrum.
    // acc must not be one of the x[t] or h[t].
    void (*sumOfProducts)(std::complex<float>* acc, const std::complex<float>* const* x,
                          const std::complex<float>* const* h, std::size_t terms, std::size_t n, bool add);
    // out[i] = w[i] * in[i] (a real window), out[i] = conj(in[i]).
    void (*applyWindow)(const std::complex<float>* in, const float* w, std::complex<float>* out, std::size_t n);
    void (*conjugate)(const std::complex<float>* in, std::complex<float>* out, std::size_t n);

    // Levels, with p = re^2 + im^2 rounded as written. peakPower returns the
    // largest p (0 for n = 0, NaNs passed over); clip writes in[i] where p <= 1,
    // else in[i] / float(sqrt(double(p))), and returns the largest p.
    float (*peakPower)(const std::complex<float>* in, std::size_t n);
    float (*clip)(const std::complex<float>* in, std::complex<float>* out, std::size_t n);
    // out[i] = float(double(p * c) + 1e-37), out[i] = log10(p + 1e-37f) (the
    // scalar form's logarithm in double precision).
    void (*powerScaled)(const std::complex<float>* in, float c, float* out, std::size_t n);
    void (*powerLog10)(const std::complex<float>* in, float* out, std::size_t n);
    // out[i] = log10(in[i]) (the scalar form's is std::log10).
    void (*log10)(const float* in, float* out, std::size_t n);
    // The vector forms take the logarithms of groups of four through log10x4 (or
    // wider builds of it, equal to it bit for bit) and of the rest through the
    // scalar form, so every vector form gives the same bits.
};

// Whether this processor runs the form (scalar and SSE always).
bool kernelFormAvailable(kernelForm form) noexcept;

// The table of one form; the form must be available.
const kernelTable& kernelsOf(kernelForm form) noexcept;

// The table the engine's kernels run: the widest available form unless one was forced.
const kernelTable& activeKernels() noexcept;

// Makes every later kernel call run `form`; false (and no change) when this
// processor does not run it. Meant for tests and benchmarks, before the threads
// that run kernels start: a call that races one of them runs either form.
bool useKernelForm(kernelForm form) noexcept;

// "scalar", "sse", "avx2", "avx512".
const char* kernelFormName(kernelForm form) noexcept;

} // namespace vc
