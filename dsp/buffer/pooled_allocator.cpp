#include "dsp/buffer/pooled_allocator.h"

#include "dsp/buffer/scanned_block_list.h"
#include "platform/memory.h"
#include "platform/sanitizers.h"

#include <boost/lockfree/stack.hpp>

#include <array>
#include <bit>
#include <cstdint>
#include <type_traits>

namespace vc {

namespace {

constexpr unsigned classCount = 64;
constexpr std::size_t blockAlignment = 32;
constexpr std::size_t reservedNodes = 32;

using lockFreeList = boost::lockfree::stack<void*>;
// The leak checker cannot follow the lock-free stack's tagged links; where it
// runs, the free blocks sit on a list it can read instead.
using freeList = std::conditional_t<platform::heapLeakChecked, scannedBlockList, lockFreeList>;

template <class List>
List* makeList()
{
    if constexpr (std::is_same_v<List, lockFreeList>) return new List(reservedNodes);
    else return new List();
}

// The lists are built once, by whichever thread gets here first, and are never
// destroyed: blocks handed out may be released by threads still running during
// exit, and memory once taken stays with the process. The table is a global,
// so the leak checker reaches the lists and whatever they hold through it.
freeList& freeListOf(unsigned k)
{
    static const std::array<freeList*, classCount> lists = [] {
        std::array<freeList*, classCount> made{};
        for (auto& list : made) list = makeList<freeList>();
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
    if (!freeListOf(k).pop(block)) {
        block = platform::alignedAlloc(blockAlignment, pooledBlockBytes(k));
        if (block == nullptr) throw std::bad_alloc();
    }
    // The caller owns the bytes it asked for; the rest of the class's block stays
    // out of bounds, so a sanitizer build reports an overrun there as the system
    // allocator's would be.
    platform::unpoisonMemory(block, bytes);
    platform::poisonMemory(static_cast<char*>(block) + bytes, pooledBlockBytes(k) - bytes);
    return block;
}

void pooledRelease(void* block, std::size_t bytes)
{
    if (block == nullptr) return;
    const unsigned k = pooledSizeClass(bytes);
    // A released block is nobody's until it is handed out again: a sanitizer
    // build reports any use of it after release, and its leak checker takes
    // nothing the last owner left in it for a pointer that keeps a block alive.
    platform::poisonMemory(block, pooledBlockBytes(k));
    // The lock-free list's push() takes a node from its own pool and allocates
    // one more only when that pool is empty.
    freeListOf(k).push(block);
}

} // namespace vc
