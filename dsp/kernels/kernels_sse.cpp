// The SSE form: four floats (two complex values) a step, unaligned loads and
// stores, the elements a step leaves over through the scalar formulas. Every
// kernel rounds exactly as the scalar form does; only the logarithms differ,
// being log10x4's.
#include "dsp/kernels/complex_product.h"
#include "dsp/kernels/form_tables.h"
#include "dsp/kernels/log10.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace vc::kernelforms {

namespace {

using cf = std::complex<float>;

// std::complex<float> is guaranteed to be laid out as two floats, real part first, which is what
// makes these casts and the lane order re, im, re, im valid.
const float* floats(const cf* p) { return reinterpret_cast<const float*>(p); }
float* floats(cf* p) { return reinterpret_cast<float*>(p); }

float power(cf v) { return v.real() * v.real() + v.imag() * v.imag(); }

// The powers of the four complex values at p, re^2 + im^2 in index order.
__m128 powers4(const float* p)
{
    const __m128 s0 = _mm_loadu_ps(p);
    const __m128 s1 = _mm_loadu_ps(p + 4);
    const __m128 q0 = _mm_mul_ps(s0, s0);
    const __m128 q1 = _mm_mul_ps(s1, s1);
    // The first shuffle gathers the four re^2 and the second the four im^2, so that one addition
    // gives p0, p1, p2, p3.
    return _mm_add_ps(_mm_shuffle_ps(q0, q1, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(q0, q1, _MM_SHUFFLE(3, 1, 3, 1)));
}

// The callers build v with max operations that start from zero and pass over NaN, so the
// comparison here sees ordinary values.
float largest(__m128 v)
{
    float lanes[4];
    _mm_storeu_ps(lanes, v);
    return std::max({lanes[0], lanes[1], lanes[2], lanes[3]});
}

// Applies vector to whole groups of four and scalar to the rest: n = 10 takes vectors at 0 and 4,
// then elements 8 and 9 singly. Both operands are loaded before the store, so out may be a or b
// itself.
template <class Vector, class Scalar>
void eachFloat(const float* a, const float* b, float* out, std::size_t n, Vector vector, Scalar scalar)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, vector(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    for (; i < n; ++i) out[i] = scalar(a[i], b[i]);
}

void add(const float* a, const float* b, float* out, std::size_t n)
{
    eachFloat(a, b, out, n, [](__m128 x, __m128 y) { return _mm_add_ps(x, y); }, [](float x, float y) { return x + y; });
}

void multiply(const float* a, const float* b, float* out, std::size_t n)
{
    eachFloat(a, b, out, n, [](__m128 x, __m128 y) { return _mm_mul_ps(x, y); }, [](float x, float y) { return x * y; });
}

void scale(const float* a, float c, float* out, std::size_t n)
{
    const __m128 cv = _mm_set1_ps(c);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, _mm_mul_ps(cv, _mm_loadu_ps(a + i)));
    for (; i < n; ++i) out[i] = c * a[i];
}

void complexMultiply(const cf* a, const cf* b, cf* out, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2)
        _mm_storeu_ps(floats(out + i), complexProduct(_mm_loadu_ps(floats(a + i)), _mm_loadu_ps(floats(b + i))));
    for (; i < n; ++i) out[i] = complexProduct(a[i], b[i]);
}

void complexMultiplyAccumulate(const cf* a, const cf* b, cf* acc, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128 product = complexProduct(_mm_loadu_ps(floats(a + i)), _mm_loadu_ps(floats(b + i)));
        _mm_storeu_ps(floats(acc + i), _mm_add_ps(_mm_loadu_ps(floats(acc + i)), product));
    }
    for (; i < n; ++i) acc[i] += complexProduct(a[i], b[i]);
}

void complexScale(const cf* a, cf c, cf* out, std::size_t n)
{
    // c is repeated so that each of the two complex values in a vector meets the whole constant.
    const __m128 cv = _mm_setr_ps(c.real(), c.imag(), c.real(), c.imag());
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) _mm_storeu_ps(floats(out + i), complexProduct(_mm_loadu_ps(floats(a + i)), cv));
    for (; i < n; ++i) out[i] = complexProduct(a[i], c);
}

// Up to four terms with their pointers in registers, two independent vectors a
// step. The terms are added one after another in index order, as the scalar form
// does, so that a larger count split into groups rounds the same.
template <std::size_t Terms>
void sumGroup(cf* acc, const cf* const* x, const cf* const* h, std::size_t n, bool add)
{
    const float* xs[Terms];
    const float* hs[Terms];
    for (std::size_t t = 0; t < Terms; ++t) {
        xs[t] = floats(x[t]);
        hs[t] = floats(h[t]);
    }
    float* out = floats(acc);
    // f counts floats, not complex values: eight floats are four complex values, held in s0 and
    // s1.
    const std::size_t count = 2 * n;
    std::size_t f = 0;
    for (; f + 8 <= count; f += 8) {
        // Without add the sums start at zero and acc is not read, so its old contents do not
        // matter.
        __m128 s0 = add ? _mm_loadu_ps(out + f) : _mm_setzero_ps();
        __m128 s1 = add ? _mm_loadu_ps(out + f + 4) : _mm_setzero_ps();
        for (std::size_t t = 0; t < Terms; ++t) {
            s0 = _mm_add_ps(s0, complexProduct(_mm_loadu_ps(xs[t] + f), _mm_loadu_ps(hs[t] + f)));
            s1 = _mm_add_ps(s1, complexProduct(_mm_loadu_ps(xs[t] + f + 4), _mm_loadu_ps(hs[t] + f + 4)));
        }
        _mm_storeu_ps(out + f, s0);
        _mm_storeu_ps(out + f + 4, s1);
    }
    // f is a multiple of eight, so f / 2 is the exact complex index. With n = 7, one vector step
    // covers 0 to 3 and this loop 4 to 6.
    for (std::size_t i = f / 2; i < n; ++i) {
        cf sum = add ? acc[i] : cf(0.0f, 0.0f);
        for (std::size_t t = 0; t < Terms; ++t) sum += complexProduct(x[t][i], h[t][i]);
        acc[i] = sum;
    }
}

void sumOfProducts(cf* acc, const cf* const* x, const cf* const* h, std::size_t terms, std::size_t n, bool add)
{
    // Without terms the loop below does not run, so a plain sum has to be cleared here; with add
    // true acc simply stays.
    if (terms == 0 && !add) std::fill(acc, acc + n, cf(0.0f, 0.0f));
    // Only the first group follows the caller's add. Later groups must continue from the partial
    // sum in acc, or they would overwrite it: six terms run as sumGroup<4> with the caller's flag,
    // then sumGroup<2> with add true.
    for (std::size_t first = 0; first < terms; first += 4, add = true) {
        // first < terms holds here, so the group size is 1 to 4 and default means exactly four.
        switch (std::min<std::size_t>(4, terms - first)) {
        case 1: sumGroup<1>(acc, x + first, h + first, n, add); break;
        case 2: sumGroup<2>(acc, x + first, h + first, n, add); break;
        case 3: sumGroup<3>(acc, x + first, h + first, n, add); break;
        default: sumGroup<4>(acc, x + first, h + first, n, add); break;
        }
    }
}

void applyWindow(const cf* in, const float* w, cf* out, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 wv = _mm_loadu_ps(w + i);
        // Unpacking a vector with itself doubles each weight, (w0, w0, w1, w1), so one weight
        // meets both the real and the imaginary part. The high half gives w2 and w3 for the next
        // two samples.
        _mm_storeu_ps(floats(out + i), _mm_mul_ps(_mm_unpacklo_ps(wv, wv), _mm_loadu_ps(floats(in + i))));
        _mm_storeu_ps(floats(out + i + 2), _mm_mul_ps(_mm_unpackhi_ps(wv, wv), _mm_loadu_ps(floats(in + i + 2))));
    }
    for (; i < n; ++i) out[i] = {w[i] * in[i].real(), w[i] * in[i].imag()};
}

void conjugate(const cf* in, cf* out, std::size_t n)
{
    // XOR with -0.0 flips the sign bit and nothing else, here in the imaginary lanes; XOR with 0.0
    // leaves the real lanes alone.
    const __m128 oddSign = _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f);
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) _mm_storeu_ps(floats(out + i), _mm_xor_ps(_mm_loadu_ps(floats(in + i)), oddSign));
    for (; i < n; ++i) out[i] = std::conj(in[i]);
}

float peakPower(const cf* in, std::size_t n)
{
    // Starting at zero makes the result 0 for an empty input.
    __m128 best = _mm_setzero_ps();
    std::size_t i = 0;
    // The power first: max returns its second operand when either is a NaN, so
    // a NaN power is passed over as std::max passes it over.
    for (; i + 4 <= n; i += 4) best = _mm_max_ps(powers4(floats(in + i)), best);
    float peak = largest(best);
    for (; i < n; ++i) peak = std::max(peak, power(in[i]));
    return peak;
}

float clip(const cf* in, cf* out, std::size_t n)
{
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 best = _mm_setzero_ps();
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128 v = _mm_loadu_ps(floats(in + i));
        const __m128 squares = _mm_mul_ps(v, v);
        // (p0, p0, p1, p1): re^2 + im^2 in the real lanes, im^2 + re^2 (the same) in the others.
        const __m128 p = _mm_add_ps(squares, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(2, 3, 0, 1)));
        best = _mm_max_ps(p, best);
        // The comparison is false for a NaN power, so such a sample takes the divided value, as it
        // does in the scalar form.
        const __m128 inside = _mm_cmple_ps(p, one);
        if (_mm_movemask_ps(inside) == 0xf) {
            // Most samples are inside: no root to take.
            _mm_storeu_ps(floats(out + i), v);
            continue;
        }
        // The shuffle brings p0 and p1 into the low two lanes, the ones the conversion to double
        // reads. The root is taken in double and then rounded to single, in the scalar order; a
        // single-precision root of p would skip that step.
        const __m128 root = _mm_cvtpd_ps(_mm_sqrt_pd(_mm_cvtps_pd(_mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 0, 2, 0)))));
        // The roots are doubled to (r0, r0, r1, r1), so both parts of a sample are divided by its
        // own root.
        const __m128 scaled = _mm_div_ps(v, _mm_unpacklo_ps(root, root));
        // Chooses per sample, since a pair can be mixed: 0.5 and 3 + 4i have powers 0.25 and 25,
        // so the first keeps its bits and the second becomes 0.6 + 0.8i.
        _mm_storeu_ps(floats(out + i), _mm_or_ps(_mm_and_ps(inside, v), _mm_andnot_ps(inside, scaled)));
    }
    float peak = largest(best);
    // At most one sample is left. The scalar kernel returns the peak of that sample alone, so it
    // has to be merged with the peak of the vectors.
    if (i < n) peak = std::max(peak, kernelforms::scalar.clip(in + i, out + i, n - i));
    return peak;
}

void powerScaled(const cf* in, float c, float* out, std::size_t n)
{
    const __m128 cv = _mm_set1_ps(c);
    const __m128d floor = _mm_set1_pd(1e-37);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // The product is formed in single and only the floor is added in double, so the two
        // roundings fall where the scalar form has them.
        const __m128 pc = _mm_mul_ps(powers4(floats(in + i)), cv);
        const __m128 lo = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(pc), floor));
        // The conversion to double reads just the low two lanes, so the upper two are moved down
        // first; movelh then joins the halves in index order.
        const __m128 hi = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(pc, pc)), floor));
        _mm_storeu_ps(out + i, _mm_movelh_ps(lo, hi));
    }
    // The remainder is zero to three samples; with none left the scalar loop does nothing.
    kernelforms::scalar.powerScaled(in + i, c, out + i, n - i);
}

void powerLog10(const cf* in, float* out, std::size_t n)
{
    const __m128 floor = _mm_set1_ps(1e-37f);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, log10x4(_mm_add_ps(powers4(floats(in + i)), floor)));
    // The last n % 4 samples go through std::log10 rather than log10x4, so the same value may
    // differ in its last bits depending on where it stands in the buffer.
    scalar.powerLog10(in + i, out + i, n - i);
}

void log10(const float* in, float* out, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, log10x4(_mm_loadu_ps(in + i)));
    for (; i < n; ++i) out[i] = std::log10(in[i]);
}

} // namespace

// Positional like the scalar table: the order must match the fields of kernelTable. The names
// refer to this file's own functions in the unnamed namespace.
const kernelTable sse = {kernelForm::sse, add, multiply, scale, complexMultiply, complexMultiplyAccumulate,
                         complexScale, sumOfProducts, applyWindow, conjugate, peakPower, clip, powerScaled,
                         powerLog10, log10};

} // namespace vc::kernelforms
