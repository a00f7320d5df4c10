#include "dsp/buffer/pooled_allocator.h"

#include "platform/memory.h"

#include <boost/lockfree/stack.hpp>

#include <array>
#include <bit>
#include <cstdint>

namespace vc {

namespace {

constexpr unsigned classCount = 64;
constexpr std::size_t blockAlignment = 32;
constexpr std::size_t reservedNodes = 32;

using freeList = boost::lockfree::stack<void*>;

// The lists are built once, by whichever thread gets here first, and are never
// destroyed: blocks handed out may be released by threads still running during
// exit, and memory once taken stays with the process.
freeList& freeListOf(unsigned k)
{
    static const std::array<freeList*, classCount> lists = [] {
        std::array<freeList*, classCount> made{};
        for (auto& list : made) list = new freeList(reservedNodes);
        return made;
    }();
    return *lists[k];
}

} // namespace

unsigned pooledSizeClass(std::size_t bytes) noexcept
{
    // ceil(log2 x) in integers; for every count a 32-bit caller can pass this is
    // the same as the double-precision logarithm the class table was defined with.
    const std::size_t x = bytes <= 96 ? 32 : bytes - 64;
    return static_cast<unsigned>(std::bit_width(x - 1));
}

void* pooledAllocate(std::size_t bytes)
{
    const unsigned k = pooledSizeClass(bytes);
    if (k >= classCount) throw std::bad_alloc();
    void* block = nullptr;
    if (freeListOf(k).pop(block)) return block;
    block = platform::alignedAlloc(blockAlignment, pooledBlockBytes(k));
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void pooledRelease(void* block, std::size_t bytes)
{
    if (block == nullptr) return;
    // push() takes a node from the list's own pool and allocates one more only
    // when that pool is empty.
    freeListOf(pooledSizeClass(bytes)).push(block);
}

} // namespace vc
