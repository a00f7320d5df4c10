#pragma once
// Process-wide storage for sample buffers. Buffers are made and dropped per block
// on the real-time paths, so freed blocks go to one of 64 power-of-two size
// classes and are handed out again without a lock or a system call. Memory taken
// from the system stays with the process until it ends.
#include <cstddef>
#include <new>

namespace vc {

// Size class of a request of `bytes`: requests up to 96 bytes share class 5,
// otherwise the smallest k with 2^k >= bytes - 64. A block of class k is
// 2^k + 64 bytes long, so it always holds the request.
unsigned pooledSizeClass(std::size_t bytes) noexcept;

// Length in bytes of a block of class k.
constexpr std::size_t pooledBlockBytes(unsigned k) noexcept { return (std::size_t{1} << k) + 64; }

// A block of at least `bytes`, aligned to 32 bytes, not cleared. Throws
// std::bad_alloc when the system has no memory left; never returns null.
void* pooledAllocate(std::size_t bytes);

// Returns a block to its class's free list. `bytes` must be the count given to
// pooledAllocate: the class is derived from it, the block carries no header.
void pooledRelease(void* block, std::size_t bytes);

// Stateless standard allocator over the pools; all instances are equal.
template <class T>
struct pooled_allocator {
    using value_type = T;

    pooled_allocator() noexcept = default;
    template <class U>
    pooled_allocator(const pooled_allocator<U>&) noexcept {}

    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / 2 / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(pooledAllocate(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t n) noexcept { pooledRelease(block, n * sizeof(T)); }

    template <class U>
    bool operator==(const pooled_allocator<U>&) const noexcept { return true; }
};

} // namespace vc
