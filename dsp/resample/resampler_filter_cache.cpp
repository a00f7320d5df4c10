#include "dsp/design/band_pass.h"
#include "dsp/kernels/elementwise.h"
#include "dsp/resample/rational_resampler.h"

#include <cassert>
#include <mutex>
#include <vector>

namespace vc {

namespace {

struct cachedResamplerFilter {
    std::int32_t L;
    std::int32_t M;
    buff<float> filter;
};

struct resamplerFilters {
    std::mutex lock;
    std::vector<cachedResamplerFilter> entries;
};

// Never destroyed: streams are still set up on workers while exit() tears the
// static objects down.
resamplerFilters& filters()
{
    static auto& made = *new resamplerFilters;
    return made;
}

} // namespace

buff<float> rationalResampler::designFilter(std::int32_t L, std::int32_t M)
{
    assert(acceptsFactors(L, M));
    // Cut-off at 14000/48000 of the output rate, designed at the interpolated rate
    // (the prototype only sees the ratio of the two, so 48000 Hz output is assumed).
    const auto edge = static_cast<float>(14000.0 * L / M);
    const auto length = static_cast<std::uint32_t>(tapsPerPhase * L);
    // Interpolation by zero insertion divides the gain by L.
    const buff<float> h = scale(designRealBandPass(-edge, edge, 48000 * L, length, length), static_cast<float>(L));
    buff<float> filter(2 * length);
    for (std::int64_t p = 0; p < L; ++p)
        for (std::int64_t k = 0; k < tapsPerPhase; ++k) {
            const float c = h[static_cast<std::uint32_t>(k * L + p)];
            const auto at = static_cast<std::uint32_t>(2 * (tapsPerPhase * p + k));
            filter[at] = c;
            filter[at + 1] = c;
        }
    return filter;
}

buff<float> rationalResampler::cachedFilter(std::int32_t L, std::int32_t M)
{
    auto& [lock, entries] = filters();
    // Held through the design, so two transceivers asking for a new (L, M) at once
    // share one design.
    const std::lock_guard<std::mutex> guard(lock);
    for (const auto& entry : entries)
        if (entry.L == L && entry.M == M) return entry.filter;
    entries.push_back({L, M, designFilter(L, M)});
    return entries.back().filter;
}

} // namespace vc
