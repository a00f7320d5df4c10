#include "platform/cpu_features.h"

namespace vc::platform {

namespace {

struct features {
    bool avx2Fma;
    bool avx512;
};

const features& detected() noexcept
{
    // The first caller may be a static initialiser that runs before the
    // compiler's own feature detection has: initialise it explicitly. The
    // compiler's checks include the operating system's support for the wider
    // register state, not only the processor's.
    static const features f = [] {
        __builtin_cpu_init();
        const bool avx2Fma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        return features{avx2Fma, avx2Fma && __builtin_cpu_supports("avx512f")};
    }();
    return f;
}

} // namespace

bool cpuHasAvx2Fma() noexcept { return detected().avx2Fma; }

bool cpuHasAvx512() noexcept { return detected().avx512; }

} // namespace vc::platform
