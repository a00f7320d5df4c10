#include "dsp/kernels/elementwise.h"

#include "dsp/kernels/complex_product.h"

#include <immintrin.h>

#include <algorithm>

namespace vc {

namespace {

// Four floats a step with unaligned loads and stores (buffer data is only
// 4-byte aligned), the rest one at a time; both give the plain formula's value.
template <class Vector, class Scalar>
void eachFloat(const float* a, const float* b, float* out, std::size_t n, Vector vector, Scalar scalar)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, vector(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    for (; i < n; ++i) out[i] = scalar(a[i], b[i]);
}

template <class Vector, class Scalar>
void eachFloat(const float* a, float* out, std::size_t n, Vector vector, Scalar scalar)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, vector(_mm_loadu_ps(a + i)));
    for (; i < n; ++i) out[i] = scalar(a[i]);
}

float* floats(const buff<complexf>& b) { return reinterpret_cast<float*>(b.data()); }

constexpr auto vectorAdd = [](__m128 x, __m128 y) { return _mm_add_ps(x, y); };
constexpr auto vectorMultiply = [](__m128 x, __m128 y) { return _mm_mul_ps(x, y); };
constexpr auto scalarAdd = [](float x, float y) { return x + y; };
constexpr auto scalarMultiply = [](float x, float y) { return x * y; };

template <class A, class B>
std::uint32_t common(const A& a, const B& b) { return std::min(a.size(), b.size()); }

template <class A, class B, class C>
std::uint32_t common(const A& a, const B& b, const C& c) { return std::min({a.size(), b.size(), c.size()}); }

} // namespace

buff<float> addInto(const buff<float>& a, const buff<float>& b, const buff<float>& out)
{
    eachFloat(a.data(), b.data(), out.data(), common(a, b, out), vectorAdd, scalarAdd);
    return out;
}

buff<float> multiplyInto(const buff<float>& a, const buff<float>& b, const buff<float>& out)
{
    eachFloat(a.data(), b.data(), out.data(), common(a, b, out), vectorMultiply, scalarMultiply);
    return out;
}

buff<float> multiply(const buff<float>& a, const buff<float>& b) { return multiplyInto(a, b, buff<float>(common(a, b))); }

buff<float> scaleInto(const buff<float>& in, float c, const buff<float>& out)
{
    const __m128 cv = _mm_set1_ps(c);
    eachFloat(in.data(), out.data(), common(in, out), [cv](__m128 x) { return _mm_mul_ps(cv, x); },
              [c](float x) { return c * x; });
    return out;
}

buff<float> scale(const buff<float>& in, float c) { return scaleInto(in, c, buff<float>(in.size())); }

buff<complexf> complexAddInto(const buff<complexf>& a, const buff<complexf>& b, const buff<complexf>& out)
{
    eachFloat(floats(a), floats(b), floats(out), 2 * std::size_t{common(a, b, out)}, vectorAdd, scalarAdd);
    return out;
}

buff<complexf> complexAdd(const buff<complexf>& a, const buff<complexf>& b)
{
    return complexAddInto(a, b, buff<complexf>(common(a, b)));
}

buff<complexf> complexMultiplyInto(const buff<complexf>& a, const buff<complexf>& b, const buff<complexf>& out)
{
    const std::uint32_t n = common(a, b, out);
    const float* pa = floats(a);
    const float* pb = floats(b);
    float* po = floats(out);
    std::uint32_t i = 0;
    for (; i + 2 <= n; i += 2)
        _mm_storeu_ps(po + 2 * i, complexProduct(_mm_loadu_ps(pa + 2 * i), _mm_loadu_ps(pb + 2 * i)));
    for (; i < n; ++i) out[i] = complexProduct(a[i], b[i]);
    return out;
}

buff<complexf> complexMultiplyAccumulate(const buff<complexf>& a, const buff<complexf>& b, const buff<complexf>& acc)
{
    const std::uint32_t n = common(a, b, acc);
    const float* pa = floats(a);
    const float* pb = floats(b);
    float* po = floats(acc);
    std::uint32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128 product = complexProduct(_mm_loadu_ps(pa + 2 * i), _mm_loadu_ps(pb + 2 * i));
        _mm_storeu_ps(po + 2 * i, _mm_add_ps(_mm_loadu_ps(po + 2 * i), product));
    }
    for (; i < n; ++i) acc[i] += complexProduct(a[i], b[i]);
    return acc;
}

buff<complexf> multiplyComponentsInto(const buff<complexf>& a, const buff<complexf>& b, const buff<complexf>& out)
{
    eachFloat(floats(a), floats(b), floats(out), 2 * std::size_t{common(a, b, out)}, vectorMultiply, scalarMultiply);
    return out;
}

buff<complexf> multiplyComponents(const buff<complexf>& a, const buff<complexf>& b)
{
    return multiplyComponentsInto(a, b, buff<complexf>(common(a, b)));
}

buff<complexf> scaleComplexInto(const buff<complexf>& in, float c, const buff<complexf>& out)
{
    const __m128 cv = _mm_set1_ps(c);
    eachFloat(floats(in), floats(out), 2 * std::size_t{common(in, out)}, [cv](__m128 x) { return _mm_mul_ps(cv, x); },
              [c](float x) { return c * x; });
    return out;
}

buff<complexf> applyWindowInto(const buff<complexf>& in, const buff<float>& w, const buff<complexf>& out)
{
    const std::uint32_t n = common(in, w, out);
    const float* pin = floats(in);
    const float* pw = w.data();
    float* po = floats(out);
    std::uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 wv = _mm_loadu_ps(pw + i);
        _mm_storeu_ps(po + 2 * i, _mm_mul_ps(_mm_unpacklo_ps(wv, wv), _mm_loadu_ps(pin + 2 * i)));
        _mm_storeu_ps(po + 2 * i + 4, _mm_mul_ps(_mm_unpackhi_ps(wv, wv), _mm_loadu_ps(pin + 2 * i + 4)));
    }
    for (; i < n; ++i) out[i] = {w[i] * in[i].real(), w[i] * in[i].imag()};
    return out;
}

buff<complexf> applyWindow(const buff<complexf>& in, const buff<float>& w)
{
    return applyWindowInto(in, w, buff<complexf>(common(in, w)));
}

buff<complexf> multiplyByPhasor(const buff<complexf>& in, float re, float im)
{
    const std::uint32_t n = in.size();
    buff<complexf> out(n);
    const complexf phasor(re, im);
    const __m128 pv = _mm_setr_ps(re, im, re, im);
    const float* pin = floats(in);
    float* po = floats(out);
    std::uint32_t i = 0;
    for (; i + 2 <= n; i += 2) _mm_storeu_ps(po + 2 * i, complexProduct(_mm_loadu_ps(pin + 2 * i), pv));
    for (; i < n; ++i) out[i] = complexProduct(in[i], phasor);
    return out;
}

buff<complexf> conjugateInto(const buff<complexf>& in, const buff<complexf>& out)
{
    const __m128 oddSign = _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f);
    const std::size_t n = 2 * std::size_t{common(in, out)};
    const float* pin = floats(in);
    float* po = floats(out);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(po + i, _mm_xor_ps(_mm_loadu_ps(pin + i), oddSign));
    for (; i < n; i += 2) {
        po[i] = pin[i];
        po[i + 1] = -pin[i + 1];
    }
    return out;
}

buff<complexf> conjugate(const buff<complexf>& in) { return conjugateInto(in, buff<complexf>(in.size())); }

buff<complexf> toComplexPairs(const buff<float>& in)
{
    buff<complexf> out(in.size());
    for (std::uint32_t i = 0; i < in.size(); ++i) out[i] = {in[i], in[i]};
    return out;
}

buff<float> normaliseMean(const buff<float>& in)
{
    float sum = 0.0f;
    for (float v : in) sum += v;
    if (sum == 0.0f) return in;
    const float factor = static_cast<float>(in.size()) / sum;
    for (float& v : in) v *= factor;
    return in;
}

} // namespace vc
