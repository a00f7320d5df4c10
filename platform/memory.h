#pragma once
// Aligned raw memory from the C runtime.
#include <cstddef>

namespace vc::platform {

// A block of `bytes` aligned to `alignment` (a power of two), or nullptr.
void* alignedAlloc(std::size_t alignment, std::size_t bytes) noexcept;
// Releases a block from alignedAlloc; nullptr does nothing.
void alignedFree(void* block) noexcept;

} // namespace vc::platform
