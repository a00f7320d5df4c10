#include "dsp/helpers/half_band.h"

#include <immintrin.h>

#include <algorithm>

namespace vc {

namespace {

// Outputs that A and B can feed: output n reads A up to n + 2D + 1 and B at n + D.
template <std::size_t Taps>
std::uint32_t feedable(const buff<complexf>& A, const buff<complexf>& B, std::uint64_t wanted)
{
    constexpr std::uint64_t D = Taps - 1;
    const std::uint64_t fromA = A.size() > 2 * D + 1 ? A.size() - (2 * D + 1) : 0;
    const std::uint64_t fromB = B.size() > D ? B.size() - D : 0;
    return static_cast<std::uint32_t>(std::min({wanted, fromA, fromB}));
}

// Two consecutive outputs n, n + 1 per step (one 4-float vector holds two complex
// values), the last odd one alone. sink(n, value) stores output n.
template <std::size_t Taps, class Sink>
void run(const std::array<float, Taps>& h, const complexf* a, const complexf* b, std::uint32_t count, Sink sink)
{
    constexpr std::size_t D = Taps - 1;
    const auto* af = reinterpret_cast<const float*>(a);
    const auto* bf = reinterpret_cast<const float*>(b);
    const __m128 centre = _mm_set1_ps(0.5f);
    std::uint32_t n = 0;
    for (; n + 2 <= count; n += 2) {
        __m128 acc = _mm_mul_ps(centre, _mm_loadu_ps(bf + 2 * (n + D)));
        for (std::size_t k = 0; k < Taps; ++k) {
            const __m128 pair = _mm_add_ps(_mm_loadu_ps(af + 2 * (n + D - k)), _mm_loadu_ps(af + 2 * (n + D + 1 + k)));
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(h[k]), pair));
        }
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, acc);
        sink(n, complexf(lanes[0], lanes[1]));
        sink(n + 1, complexf(lanes[2], lanes[3]));
    }
    for (; n < count; ++n) {
        float re = 0.5f * b[n + D].real();
        float im = 0.5f * b[n + D].imag();
        for (std::size_t k = 0; k < Taps; ++k) {
            re += h[k] * (a[n + D - k].real() + a[n + D + 1 + k].real());
            im += h[k] * (a[n + D - k].imag() + a[n + D + 1 + k].imag());
        }
        sink(n, complexf(re, im));
    }
}

template <std::size_t Taps>
std::uint32_t decimateSplit(const std::array<float, Taps>& h, const buff<complexf>& A, const buff<complexf>& B,
                            const buff<complexf>& even, const buff<complexf>& odd, std::uint32_t count)
{
    const std::uint32_t pairs = std::min({count, even.size(), odd.size()});
    const std::uint32_t outputs = feedable<Taps>(A, B, std::uint64_t{pairs} * 2) / 2;
    complexf* e = even.data();
    complexf* o = odd.data();
    // The target is picked before the store: GCC 12 with its integer-overflow
    // instrumentation dropped the odd stores of `(n % 2 == 0 ? e : o)[n / 2] = v`.
    run(h, A.data(), B.data(), 2 * outputs, [e, o](std::uint32_t n, complexf v) {
        complexf* half = (n & 1) != 0 ? o : e;
        half[n >> 1] = v;
    });
    return outputs;
}

} // namespace

std::uint32_t decimateHalfBand39(buff<complexf> A, buff<complexf> B, buff<complexf> out)
{
    const std::uint32_t count = feedable<halfBand39Taps.size()>(A, B, out.size());
    complexf* o = out.data();
    run(halfBand39Taps, A.data(), B.data(), count, [o](std::uint32_t n, complexf v) { o[n] = v; });
    return count;
}

std::uint32_t decimateHalfBand19(buff<complexf> A, buff<complexf> B, buff<complexf> even, buff<complexf> odd,
                                 std::uint32_t count)
{
    return decimateSplit(halfBand19Taps, A, B, even, odd, count);
}

std::uint32_t decimateHalfBand11(buff<complexf> A, buff<complexf> B, buff<complexf> even, buff<complexf> odd,
                                 std::uint32_t count)
{
    return decimateSplit(halfBand11Taps, A, B, even, odd, count);
}

} // namespace vc
