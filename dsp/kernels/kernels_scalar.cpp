// The scalar form: each kernel's formula one element at a time, as the table's
// contract writes it. It is the reference of the kernel tests.
#include "dsp/kernels/complex_product.h"
#include "dsp/kernels/form_tables.h"

#include <algorithm>
#include <cmath>

namespace vc::kernelforms {

namespace {

using cf = std::complex<float>;

// Squared magnitude, which lets levels be compared without a root: 3 + 4i gives 25.
float power(cf v) { return v.real() * v.real() + v.imag() * v.imag(); }

void add(const float* a, const float* b, float* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

void multiply(const float* a, const float* b, float* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] * b[i];
}

void scale(const float* a, float c, float* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) out[i] = c * a[i];
}

void complexMultiply(const cf* a, const cf* b, cf* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) out[i] = complexProduct(a[i], b[i]);
}

void complexMultiplyAccumulate(const cf* a, const cf* b, cf* acc, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) acc[i] += complexProduct(a[i], b[i]);
}

void complexScale(const cf* a, cf c, cf* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) out[i] = complexProduct(a[i], c);
}

// With add false the old contents of acc are not read, so it may hold anything. Zero terms then
// clear it, while zero terms with add true leave it as it was.
void sumOfProducts(cf* acc, const cf* const* x, const cf* const* h, std::size_t terms, std::size_t n, bool add)
{
    for (std::size_t i = 0; i < n; ++i) {
        cf sum = add ? acc[i] : cf(0.0f, 0.0f);
        // Float addition is not associative, so this index order is part of the result: another
        // form has to add the terms in the same order to round the same.
        for (std::size_t t = 0; t < terms; ++t) sum += complexProduct(x[t][i], h[t][i]);
        acc[i] = sum;
    }
}

void applyWindow(const cf* in, const float* w, cf* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) out[i] = {w[i] * in[i].real(), w[i] * in[i].imag()};
}

void conjugate(const cf* in, cf* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) out[i] = std::conj(in[i]);
}

float peakPower(const cf* in, std::size_t n)
{
    float peak = 0.0f;
    // A NaN power compares false inside std::max, so the running peak survives it.
    for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, power(in[i]));
    return peak;
}

float clip(const cf* in, cf* out, std::size_t n)
{
    float peak = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        // Copied before out[i] is written, so in and out may be the same buffer.
        const cf v = in[i];
        const float p = power(v);
        peak = std::max(peak, p);
        // A value exactly on the circle passes unchanged. A NaN power fails this test and takes
        // the division, which gives NaN.
        if (p <= 1.0f) {
            out[i] = v;
        } else {
            // For 3 + 4i, p is 25 and the root 5, so 0.6 + 0.8i is written.
            const auto root = static_cast<float>(std::sqrt(static_cast<double>(p)));
            out[i] = {v.real() / root, v.imag() / root};
        }
    }
    // This is the largest power before clipping, not a magnitude; a caller that wants the
    // magnitude takes the root.
    return peak;
}

void powerScaled(const cf* in, float c, float* out, std::size_t n)
{
    // The product with c is rounded to single before the floor joins it in double; a zero sample
    // gives 1e-37.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(static_cast<double>(power(in[i]) * c) + 1e-37);
}

void powerLog10(const cf* in, float* out, std::size_t n)
{
    // Here the floor is added in single precision, before the logarithm, so a zero sample gives
    // about -37 instead of minus infinity.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(std::log10(static_cast<double>(power(in[i]) + 1e-37f)));
}

void log10(const float* in, float* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) out[i] = std::log10(in[i]);
}

} // namespace

// The initialisers are positional and must follow the field order of kernelTable. Entries with the
// same signature, such as add and multiply, could be swapped without a compile error.
const kernelTable scalar = {kernelForm::scalar, add, multiply, scale, complexMultiply, complexMultiplyAccumulate,
                            complexScale, sumOfProducts, applyWindow, conjugate, peakPower, clip, powerScaled,
                            powerLog10, log10};

} // namespace vc::kernelforms
