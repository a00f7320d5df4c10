/*
 * Picks a plan by transform size and keeps input and output memory apart while it runs. Both
 * complex directions share one path, and the real transform has its own. A size that cannot be
 * handled is logged and the output buffer is returned without being written, so the return value
 * does not reveal the failure.
 */
#include "dsp/fft/fft.h"

#include "dsp/fft/fixed_fft_plans.h"
#include "frame/runtime/engine_log.h"

#include <cstring>
#include <vector>

namespace vc {

namespace {

bool overlaps(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes)
{
    const auto pa = reinterpret_cast<std::uintptr_t>(a);
    const auto pb = reinterpret_cast<std::uintptr_t>(b);
    // The ranges are half-open, so buffers that merely touch do not count as overlapping.
    return pa < pb + bBytes && pb < pa + aBytes;
}

// Neither the fixed plans nor kissfft transform in place, so an input that
// shares memory with the output is first copied here (one buffer per thread,
// grown to the largest size seen).
const void* separatedInput(const void* in, std::size_t bytes, const void* out, std::size_t outBytes)
{
    if (!overlaps(in, bytes, out, outBytes)) return in;
    thread_local std::vector<complexf> scratch;
    if (scratch.size() * sizeof(complexf) < bytes) scratch.resize(bytes / sizeof(complexf) + 1);
    std::memcpy(scratch.data(), in, bytes);
    // This pointer holds only until the same thread next needs the scratch, since a larger request
    // may reallocate it.
    return scratch.data();
}

buff<complexf> transformComplex(const buff<complexf>& in, const buff<complexf>& out, bool forward)
{
    const std::uint32_t n = in.size();
    if (n == 0) return out;
    if (out.size() < n) {
        engineLog().error("fft output too short {} < {}", out.size(), n);
        return out;
    }
    const std::size_t bytes = std::size_t{n} * sizeof(complexf);
    const auto* src = static_cast<const complexf*>(separatedInput(in.data(), bytes, out.data(), bytes));
    if (const fftPlan* plan = fixedFftPlan(n, forward))
        plan->transform(src, out.data());
    else
        fftPlanFor(n, forward).transform(src, out.data());
    return out;
}

} // namespace

buff<complexf> fftForward(buff<complexf> in, buff<complexf> out) { return transformComplex(in, out, true); }

buff<complexf> fftInverse(buff<complexf> in, buff<complexf> out) { return transformComplex(in, out, false); }

buff<complexf> fftForwardReal(buff<float> in, buff<complexf> out)
{
    const std::uint32_t n = in.size();
    if (n == 0) return out;
    if (n % 2 != 0 || out.size() < n / 2) {
        engineLog().error("fft real size {} output {}", n, out.size());
        return out;
    }
    const std::size_t bytes = std::size_t{n} * sizeof(float);
    // One byte count fits both sides: 2048 floats take as much room as the 1024 complex bins they
    // become.
    const auto* src = static_cast<const float*>(separatedInput(in.data(), bytes, out.data(), bytes));
    // N reals are transformed as N/2 complex points, so 2048 samples need the 1024-point plan.
    if (n == 2048)
        fixedFftPlan(1024, true)->transformReal(src, out.data());
    else
        fftPlanFor(n / 2, true).transform_real(src, out.data());
    return out;
}

buff<complexf> fft(buff<complexf> in) { return fftForward(in, buff<complexf>(in.size())); }

buff<complexf> ifft(buff<complexf> in) { return fftInverse(in, buff<complexf>(in.size())); }

} // namespace vc
