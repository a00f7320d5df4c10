#include "dsp/kernels/kernel_forms.h"

#include "dsp/kernels/form_tables.h"
#include "platform/cpu_features.h"

#include <atomic>

namespace vc {

namespace {

// Composed on first use: as a copy of another file's table made by a static
// initialiser, it could still be unset when a kernel runs from some other
// file's static initialiser.
const kernelTable& avx512() noexcept
{
    static const kernelTable table = [] {
        kernelTable t = kernelforms::avx2;
        t.form = kernelForm::avx512;
        t.sumOfProducts = kernelforms::sumOfProductsAvx512;
        return t;
    }();
    return table;
}

const kernelTable& widest() noexcept
{
    if (platform::cpuHasAvx512()) return avx512();
    if (platform::cpuHasAvx2Fma()) return kernelforms::avx2;
    return kernelforms::sse;
}

// Resolved on first use rather than by a static initialiser, so kernels that
// run during static initialisation (cached windows and filter designs) find it set.
std::atomic<const kernelTable*>& active() noexcept
{
    static std::atomic<const kernelTable*> table{&widest()};
    return table;
}

} // namespace

bool kernelFormAvailable(kernelForm form) noexcept
{
    switch (form) {
    case kernelForm::scalar:
    case kernelForm::sse: return true;
    case kernelForm::avx2: return platform::cpuHasAvx2Fma();
    case kernelForm::avx512: return platform::cpuHasAvx512();
    }
    return false;
}

const kernelTable& kernelsOf(kernelForm form) noexcept
{
    switch (form) {
    case kernelForm::scalar: return kernelforms::scalar;
    case kernelForm::sse: return kernelforms::sse;
    case kernelForm::avx2: return kernelforms::avx2;
    case kernelForm::avx512: return avx512();
    }
    return kernelforms::scalar;
}

const kernelTable& activeKernels() noexcept { return *active().load(std::memory_order_relaxed); }

bool useKernelForm(kernelForm form) noexcept
{
    if (!kernelFormAvailable(form)) return false;
    active().store(&kernelsOf(form), std::memory_order_relaxed);
    return true;
}

const char* kernelFormName(kernelForm form) noexcept
{
    switch (form) {
    case kernelForm::scalar: return "scalar";
    case kernelForm::sse: return "sse";
    case kernelForm::avx2: return "avx2";
    case kernelForm::avx512: return "avx512";
    }
    return "unknown";
}

} // namespace vc
