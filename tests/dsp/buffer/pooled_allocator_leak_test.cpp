// The leak checker sees the pool's blocks as it sees the system allocator's: a
// block or buffer handed out and never returned is reported, blocks back on the
// free lists are not, and neither stale links nor stale contents of free blocks
// keep a lost block alive. Each case runs in a child process that checks its
// heap before it ends; builds without the leak checker skip them.
#include "dsp/buffer/buff.h"
#include "dsp/buffer/pooled_allocator.h"
#include "platform/sanitizers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include <unistd.h>

#if defined(VC_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace vc {
namespace {

// A request of class 12 and one of class 7, and the lengths of their blocks.
constexpr std::size_t large = 4116;
constexpr std::size_t small = 200;

// Blocks of several classes taken and all given back, some through buffers.
[[gnu::noinline]] void returnEverything()
{
    void* blocks[] = {pooledAllocate(large), pooledAllocate(small), pooledAllocate(10), pooledAllocate(large)};
    pooledRelease(blocks[0], large);
    pooledRelease(blocks[1], small);
    pooledRelease(blocks[2], 10);
    pooledRelease(blocks[3], large);
    for (int i = 0; i < 3; ++i) {
        const buff<float> samples(1024, 1.0f);
        const buff<float> tail = samples.slice(512, 512);
    }
}

// A block that went back to its list and came out again is the caller's alone:
// nothing the list keeps may still point at it.
[[gnu::noinline]] void dropRecycledBlock()
{
    returnEverything();
    void* first = pooledAllocate(large);
    pooledRelease(first, large);
    void* again = pooledAllocate(large);
    std::memset(again, 0x5a, 16);
}

// A block taken from a list held the link to the next free block; an owner that
// never overwrites it must not keep that next block alive once it is handed out.
[[gnu::noinline]] void dropBlockAfterKeptOne()
{
    returnEverything();
    void* below = pooledAllocate(small);
    void* above = pooledAllocate(small);
    pooledRelease(below, small);
    pooledRelease(above, small);
    static void* kept = pooledAllocate(small);
    void* lost = pooledAllocate(small);
    std::memset(static_cast<char*>(lost) + 8, 0x5a, 16);
    std::memset(static_cast<char*>(kept) + 8, 0x5a, 16);
}

// A free block still holds what its last owner wrote; a pointer among that must
// not keep a lost block alive.
[[gnu::noinline]] void dropBlockNamedInFreeBlock()
{
    returnEverything();
    void* holder = pooledAllocate(large);
    void* lost = pooledAllocate(small);
    std::memcpy(static_cast<char*>(holder) + 64, &lost, sizeof lost);
    pooledRelease(holder, large);
}

// A buffer whose storage is never let go: its copy lives in memory that is then
// overwritten, as a record freed without its destructor would leave it.
[[gnu::noinline]] void dropBuffer()
{
    returnEverything();
    alignas(buff<float>) static unsigned char slot[sizeof(buff<float>)];
    new (slot) buff<float>(1000, 0.5f);
    std::memset(slot, 0, sizeof slot);
}

// Old frames of the scenario may still hold the pointers it dropped; the
// checker scans the live stack only, so overwrite what lies below it.
[[gnu::noinline]] void overwriteOldFrames()
{
    volatile unsigned char frames[64 * 1024];
    for (auto& b : frames) b = 0;
}

// Runs the scenario, checks the heap, and ends with 1 when a leak was reported.
[[noreturn]] void runAndCheck(void (*scenario)())
{
    scenario();
    overwriteOldFrames();
#if defined(VC_ADDRESS_SANITIZER)
    ::_exit(__lsan_do_recoverable_leak_check() != 0 ? 1 : 0);
#else
    ::_exit(2);
#endif
}

std::string oneLeakOf(const std::string& bytes)
{
    return "Direct leak of " + bytes + " byte\\(s\\) in 1 object\\(s\\) allocated from:.*vc::pooledAllocate.*" +
           "SUMMARY: AddressSanitizer: " + bytes + " byte\\(s\\) leaked in 1 allocation\\(s\\)";
}

class PooledAllocatorLeaks : public testing::Test {
protected:
    void SetUp() override
    {
        if (!platform::heapLeakChecked) GTEST_SKIP() << "this build has no leak checker";
        // The child starts afresh, so no other test's blocks are on its lists.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(PooledAllocatorLeaks, FreeBlocksAreNotReported)
{
    EXPECT_EXIT(runAndCheck(returnEverything), testing::ExitedWithCode(0), "");
}

TEST_F(PooledAllocatorLeaks, BlockNobodyReturnsIsReported)
{
    const struct {
        const char* what;
        void (*scenario)();
        std::string leak;
    } cases[] = {
        {"recycled block", dropRecycledBlock, oneLeakOf(std::to_string(pooledBlockBytes(pooledSizeClass(large))))},
        {"block after one kept", dropBlockAfterKeptOne,
         oneLeakOf(std::to_string(pooledBlockBytes(pooledSizeClass(small))))},
        {"block named in a free block", dropBlockNamedInFreeBlock,
         oneLeakOf(std::to_string(pooledBlockBytes(pooledSizeClass(small))))},
        {"buffer", dropBuffer, oneLeakOf("[0-9]+")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(runAndCheck(c.scenario), testing::ExitedWithCode(1), c.leak);
    }
}

} // namespace
} // namespace vc
