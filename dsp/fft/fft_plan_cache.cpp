#include "dsp/fft/fft.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace vc {

namespace {

// One map per thread, so plans are never shared and need no lock. Key n for a
// forward plan, -n for an inverse one.
std::unordered_map<std::int64_t, std::unique_ptr<kissfft<float>>>& threadPlans()
{
    thread_local std::unordered_map<std::int64_t, std::unique_ptr<kissfft<float>>> plans;
    return plans;
}

} // namespace

const kissfft<float>& fftPlanFor(std::uint32_t n, bool forward)
{
    const std::int64_t key = forward ? std::int64_t{n} : -std::int64_t{n};
    auto& plans = threadPlans();
    auto found = plans.find(key);
    if (found == plans.end()) found = plans.emplace(key, std::make_unique<kissfft<float>>(n, !forward)).first;
    return *found->second;
}

std::size_t fftPlanCacheSize() { return threadPlans().size(); }

} // namespace vc
