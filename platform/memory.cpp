#include "platform/memory.h"

#include <cstdlib>

namespace vc::platform {

void* alignedAlloc(std::size_t alignment, std::size_t bytes) noexcept
{
    void* block = nullptr;
    // posix_memalign accepts a zero size; hand out a unique block for it as malloc would.
    if (::posix_memalign(&block, alignment, bytes == 0 ? alignment : bytes) != 0) return nullptr;
    return block;
}

void alignedFree(void* block) noexcept { std::free(block); }

} // namespace vc::platform
