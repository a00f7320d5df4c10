/*
 * Sizes elementwise operations on real and complex blocks and dispatches them to the kernel set
 * that activeKernels() returns. Calls with several blocks work over the shortest length among
 * them. The Into forms write to a block the caller supplies, while most of the others allocate a
 * result of the right size and pass it to an Into form. toComplexPairs and normaliseMean loop here
 * without a kernel.
 */
#include "dsp/kernels/elementwise.h"

#include "dsp/kernels/kernel_forms.h"

#include <algorithm>

namespace vc {

namespace {

// std::complex<float> is laid out as two floats, real part first, so n values read as 2n floats.
float* floats(const buff<complexf>& b) { return reinterpret_cast<float*>(b.data()); }

template <class A, class B>
std::uint32_t common(const A& a, const B& b) { return std::min(a.size(), b.size()); }

// Sizes 512, 480 and 500 give 480, so the kernel is asked for no element beyond the shortest
// block.
template <class A, class B, class C>
std::uint32_t common(const A& a, const B& b, const C& c) { return std::min({a.size(), b.size(), c.size()}); }

} // namespace

buff<float> addInto(const buff<float>& a, const buff<float>& b, const buff<float>& out)
{
    activeKernels().add(a.data(), b.data(), out.data(), common(a, b, out));
    return out;
}

buff<float> multiplyInto(const buff<float>& a, const buff<float>& b, const buff<float>& out)
{
    activeKernels().multiply(a.data(), b.data(), out.data(), common(a, b, out));
    return out;
}

buff<float> multiply(const buff<float>& a, const buff<float>& b) { return multiplyInto(a, b, buff<float>(common(a, b))); }

buff<float> scaleInto(const buff<float>& in, float c, const buff<float>& out)
{
    activeKernels().scale(in.data(), c, out.data(), common(in, out));
    return out;
}

buff<float> scale(const buff<float>& in, float c) { return scaleInto(in, c, buff<float>(in.size())); }

buff<complexf> complexAddInto(const buff<complexf>& a, const buff<complexf>& b, const buff<complexf>& out)
{
    // Addition treats both parts alike, so the float kernel serves with twice the count. The
    // length is widened before doubling, as 2^31 or more would wrap in 32 bits.
    activeKernels().add(floats(a), floats(b), floats(out), 2 * std::size_t{common(a, b, out)});
    return out;
}

buff<complexf> complexAdd(const buff<complexf>& a, const buff<complexf>& b)
{
    return complexAddInto(a, b, buff<complexf>(common(a, b)));
}

buff<complexf> complexMultiplyInto(const buff<complexf>& a, const buff<complexf>& b, const buff<complexf>& out)
{
    activeKernels().complexMultiply(a.data(), b.data(), out.data(), common(a, b, out));
    return out;
}

buff<complexf> complexMultiplyAccumulate(const buff<complexf>& a, const buff<complexf>& b, const buff<complexf>& acc)
{
    activeKernels().complexMultiplyAccumulate(a.data(), b.data(), acc.data(), common(a, b, acc));
    return acc;
}

buff<complexf> multiplyComponentsInto(const buff<complexf>& a, const buff<complexf>& b, const buff<complexf>& out)
{
    // Parts are multiplied separately, not as a complex product: (1, 2) and (3, 4) give (3, 8),
    // where complexMultiplyInto stands for (-5, 10).
    activeKernels().multiply(floats(a), floats(b), floats(out), 2 * std::size_t{common(a, b, out)});
    return out;
}

buff<complexf> multiplyComponents(const buff<complexf>& a, const buff<complexf>& b)
{
    return multiplyComponentsInto(a, b, buff<complexf>(common(a, b)));
}

buff<complexf> scaleComplexInto(const buff<complexf>& in, float c, const buff<complexf>& out)
{
    // A real factor scales both parts alike, so the phase is kept for a positive c.
    activeKernels().scale(floats(in), c, floats(out), 2 * std::size_t{common(in, out)});
    return out;
}

buff<complexf> applyWindowInto(const buff<complexf>& in, const buff<float>& w, const buff<complexf>& out)
{
    activeKernels().applyWindow(in.data(), w.data(), out.data(), common(in, w, out));
    return out;
}

buff<complexf> applyWindow(const buff<complexf>& in, const buff<float>& w)
{
    return applyWindowInto(in, w, buff<complexf>(common(in, w)));
}

buff<complexf> multiplyByPhasor(const buff<complexf>& in, float re, float im)
{
    buff<complexf> out(in.size());
    activeKernels().complexScale(in.data(), complexf(re, im), out.data(), in.size());
    return out;
}

buff<complexf> conjugateInto(const buff<complexf>& in, const buff<complexf>& out)
{
    activeKernels().conjugate(in.data(), out.data(), common(in, out));
    return out;
}

buff<complexf> conjugate(const buff<complexf>& in) { return conjugateInto(in, buff<complexf>(in.size())); }

buff<complexf> toComplexPairs(const buff<float>& in)
{
    buff<complexf> out(in.size());
    // No gain is applied, so the magnitude is sqrt(2) times the sample's, unlike micToComplex.
    for (std::uint32_t i = 0; i < in.size(); ++i) out[i] = {in[i], in[i]};
    return out;
}

// Rescales the caller's samples in place, although the block is passed as const.
buff<float> normaliseMean(const buff<float>& in)
{
    float sum = 0.0f;
    for (float v : in) sum += v;
    // A zero sum, as from an empty block, would make the division below meaningless, so the
    // samples stay as they are.
    if (sum == 0.0f) return in;
    // The factor is the reciprocal of the mean: 1, 2, 3 sum to 6, so 3 / 6 = 0.5 gives 0.5, 1,
    // 1.5, whose mean is 1.
    const float factor = static_cast<float>(in.size()) / sum;
    for (float& v : in) v *= factor;
    return in;
}

} // namespace vc
