#include "dsp/fft/fixed_fft_plans.h"

namespace vc {

namespace {

struct fixedFftPlans {
    fftPlan forward1024{1024, false};
    fftPlan forward2048{2048, false};
    fftPlan forward4096{4096, false};
    fftPlan inverse1024{1024, true};
    fftPlan inverse2048{2048, true};
    fftPlan inverse4096{4096, true};
};

// A function-local static rather than a namespace-scope one: other static
// initialisers (the kernel cache) may transform before this unit's turn. Never
// destroyed: workers and sound callbacks still transform while exit() tears the
// static objects down.
const fixedFftPlans& plans()
{
    static const auto& instance = *new fixedFftPlans;
    return instance;
}

// Built when the library loads, so the first block on a real-time path does not pay for it.
[[maybe_unused]] const fixedFftPlans& builtAtLoad = plans();

} // namespace

const fftPlan* fixedFftPlan(std::uint32_t n, bool forward) noexcept
{
    const fixedFftPlans& p = plans();
    switch (n) {
    case 1024: return forward ? &p.forward1024 : &p.inverse1024;
    case 2048: return forward ? &p.forward2048 : &p.inverse2048;
    case 4096: return forward ? &p.forward4096 : &p.inverse4096;
    default: return nullptr;
    }
}

} // namespace vc
