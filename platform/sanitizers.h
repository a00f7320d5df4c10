#pragma once
// What the engine tells the sanitizers about memory it manages itself. In a
// build without AddressSanitizer every call here is empty and compiles away.
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VC_THREAD_SANITIZER 1
#endif
#if __has_feature(address_sanitizer)
#define VC_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(VC_THREAD_SANITIZER)
#define VC_THREAD_SANITIZER 1
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(VC_ADDRESS_SANITIZER)
#define VC_ADDRESS_SANITIZER 1
#endif

#if defined(VC_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace vc::platform {

// True where the leak checker scans the heap when the process ends (the
// AddressSanitizer build): memory kept on purpose must then be reachable
// through plain pointers that the checker can follow.
#if defined(VC_ADDRESS_SANITIZER)
inline constexpr bool heapLeakChecked = true;
#else
inline constexpr bool heapLeakChecked = false;
#endif

// Marks `bytes` from `begin` as nobody's: any access there is reported, and the
// leak checker takes no word there for a pointer, so stale contents of a
// recycled block keep nothing alive.
inline void poisonMemory(const void* begin, std::size_t bytes) noexcept
{
#if defined(VC_ADDRESS_SANITIZER)
    __asan_poison_memory_region(begin, bytes);
#else
    (void)begin;
    (void)bytes;
#endif
}

// Gives `bytes` from `begin` back to ordinary use.
inline void unpoisonMemory(const void* begin, std::size_t bytes) noexcept
{
#if defined(VC_ADDRESS_SANITIZER)
    __asan_unpoison_memory_region(begin, bytes);
#else
    (void)begin;
    (void)bytes;
#endif
}

} // namespace vc::platform
