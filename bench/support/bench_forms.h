#pragma once
// Runs a benchmark once per kernel form this processor has: the form is forced
// for the benchmark's duration and the one in use before is restored after, so
// benchmarks that do not name a form keep measuring the engine's own choice.
#include "dsp/kernels/kernel_forms.h"

#include <benchmark/benchmark.h>

#include <string>

namespace vc::bench {

inline constexpr kernelForm everyKernelForm[] = {kernelForm::scalar, kernelForm::sse, kernelForm::avx2,
                                                   kernelForm::avx512};

class forcedKernelForm {
public:
    explicit forcedKernelForm(kernelForm form) : before_(activeKernels().form) { useKernelForm(form); }
    ~forcedKernelForm() { useKernelForm(before_); }
    forcedKernelForm(const forcedKernelForm&) = delete;
    forcedKernelForm& operator=(const forcedKernelForm&) = delete;

private:
    kernelForm before_;
};

// Registers name/<form> for every available form; body(state, form) runs with that form forced.
template <class Body>
void registerPerForm(const std::string& name, Body body)
{
    for (kernelForm form : everyKernelForm) {
        if (!kernelFormAvailable(form)) continue;
        benchmark::RegisterBenchmark((name + "/" + kernelFormName(form)).c_str(), [body, form](benchmark::State& state) {
            forcedKernelForm forced(form);
            body(state, form);
        });
    }
}

} // namespace vc::bench
