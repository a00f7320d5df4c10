#include "dsp/resample/rational_resampler.h"

#include "frame/runtime/engine_log.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <limits>
#include <utility>

namespace vc {

namespace {

// The prototype is designed at 48000 * L Hz, which has to fit its 32-bit rate.
constexpr std::int64_t largestInterpolation = std::numeric_limits<std::int32_t>::max() / 48000;

// The history's element count is 32-bit and grows in powers of two.
constexpr std::uint32_t largestHistory = 1u << 31;

// One output: 47 complex samples times the real taps of one phase, two samples per
// step against the (w, w) pairs and the 47th alone. Four partial sums keep the adds
// from waiting on each other; the order is fixed, so an output is the same
// whatever block it was computed in.
complexf dotPhase(const complexf* samples, const float* taps)
{
    const auto* x = reinterpret_cast<const float*>(samples);
    auto step = [&](std::int64_t k) { return _mm_mul_ps(_mm_loadu_ps(x + 2 * k), _mm_loadu_ps(taps + 2 * k)); };
    __m128 acc0 = step(0), acc1 = step(2), acc2 = step(4), acc3 = step(6);
    std::int64_t k = 8;
    for (; k + 6 < rationalResampler::tapsPerPhase - 1; k += 8) {
        acc0 = _mm_add_ps(acc0, step(k));
        acc1 = _mm_add_ps(acc1, step(k + 2));
        acc2 = _mm_add_ps(acc2, step(k + 4));
        acc3 = _mm_add_ps(acc3, step(k + 6));
    }
    for (; k < rationalResampler::tapsPerPhase - 1; k += 2) acc0 = _mm_add_ps(acc0, step(k));
    const __m128 acc = _mm_add_ps(_mm_add_ps(acc0, acc1), _mm_add_ps(acc2, acc3));
    const __m128 folded = _mm_add_ps(acc, _mm_movehl_ps(acc, acc));
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, folded);
    constexpr std::int64_t last = rationalResampler::tapsPerPhase - 1;
    return {lanes[0] + x[2 * last] * taps[2 * last], lanes[1] + x[2 * last + 1] * taps[2 * last + 1]};
}

} // namespace

bool rationalResampler::acceptsFactors(std::int32_t L, std::int32_t M) noexcept
{
    return L >= 1 && M >= 1 && L <= largestInterpolation;
}

std::optional<rationalResampler> rationalResampler::make(std::int32_t L, std::int32_t M)
{
    if (!acceptsFactors(L, M)) return std::nullopt;
    return rationalResampler(L, M);
}

rationalResampler::rationalResampler(std::int32_t L, std::int32_t M)
    : filter_(cachedFilter(L, M)), history_(historySize, complexf(0.0f, 0.0f)), L_(L), M_(M), wholeStep_(M / L),
      partStep_(M % L)
{
    assert(acceptsFactors(L, M));
}

rationalResampler::rationalResampler(rationalResampler&& source) noexcept { *this = std::move(source); }

rationalResampler& rationalResampler::operator=(rationalResampler&& source) noexcept
{
    if (this == &source) return *this;
    filter_ = std::move(source.filter_);
    history_ = std::move(source.history_);
    L_ = std::exchange(source.L_, 0);
    M_ = std::exchange(source.M_, 0);
    wholeStep_ = std::exchange(source.wholeStep_, 0);
    partStep_ = std::exchange(source.partStep_, 0);
    phase_ = std::exchange(source.phase_, 0);
    windowStart_ = std::exchange(source.windowStart_, initialFill - tapsPerPhase);
    writePosition_ = std::exchange(source.writePosition_, initialFill);
    return *this;
}

buff<complexf> rationalResampler::inputBuffer(std::uint32_t n)
{
    if (n > largestHistory - historySize) {
        engineLog().error("resampler input too long {}", n);
        return {};
    }
    if (L_ == 0) {
        // Nothing is ever read back; the caller still gets a place to write.
        if (history_.size() < n) history_ = buff<complexf>(std::max(historySize, std::bit_ceil(n)));
        return history_.slice(0, n);
    }
    if (writePosition_ + n > std::int64_t{history_.size()}) compact();
    if (writePosition_ + n > std::int64_t{history_.size()}) {
        buff<complexf> grown(std::bit_ceil(static_cast<std::uint32_t>(writePosition_ + n)), complexf(0.0f, 0.0f));
        history_.copyTo(0, static_cast<std::uint32_t>(writePosition_), grown, 0);
        history_ = grown;
    }
    buff<complexf> view = history_.slice(static_cast<std::uint32_t>(writePosition_), n);
    writePosition_ += n;
    return view;
}

void rationalResampler::compact()
{
    // Keep only the samples from the next output's first one on. When the next
    // output starts beyond what was written (M much larger than L), drop everything;
    // the window start stays ahead of the next input by the same distance.
    const std::int64_t first = std::clamp<std::int64_t>(windowStart_, 0, writePosition_);
    const std::int64_t kept = writePosition_ - first;
    if (kept > 0 && first > 0)
        history_.copyTo(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(kept), history_, 0);
    windowStart_ -= first;
    writePosition_ = kept;
}

std::uint32_t rationalResampler::process(buff<complexf> out)
{
    if (L_ == 0) return 0;
    const float* taps = filter_.data();
    std::uint32_t count = 0;
    // The sample after the window must be written too.
    while (count < out.size() && windowStart_ + tapsPerPhase < writePosition_) {
        out[count++] = dotPhase(history_.data() + windowStart_, taps + 2 * tapsPerPhase * phase_);
        windowStart_ += wholeStep_;
        phase_ -= partStep_;
        if (phase_ < 0) {
            phase_ += L_;
            ++windowStart_;
        }
    }
    return count;
}

} // namespace vc
