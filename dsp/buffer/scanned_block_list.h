#pragma once
// A free list of pool blocks that the leak checker can follow, for the build
// whose heap it checks. The lock-free stack of the other builds keeps counters
// in the upper bits of its links, so the checker finds neither the free blocks
// nor the stack's nodes; here every free block's first word is a plain link to
// the next and the head is a plain pointer, so exactly the blocks on the list
// are reachable and a block handed out and never returned is reported.
//
// A lock orders the links (the release build keeps the lock-free stack), so
// workers still taking and returning blocks while the process ends never leave
// the list torn: a thread the checker stops halfway holds its block in a
// register or on its stack, which the checker reads too. There is no node
// storage that could itself be taken for a leak.
#include "platform/sanitizers.h"

#include <mutex>

namespace vc {

class scannedBlockList {
public:
    // Takes `block`, at least one pointer long and pointer-aligned; its first
    // word becomes the link and is made readable again. The rest stays as the
    // allocator left it (poisoned, so the checker does not scan it).
    void push(void* block) noexcept
    {
        platform::unpoisonMemory(block, sizeof(void*));
        const std::lock_guard hold(lock_);
        *static_cast<void**>(block) = top_;
        top_ = block;
    }

    // The block pushed last, or false when the list is empty. Its link word is
    // cleared: a caller that never writes it must not keep the next block alive.
    bool pop(void*& block) noexcept
    {
        const std::lock_guard hold(lock_);
        if (top_ == nullptr) return false;
        block = top_;
        top_ = *static_cast<void**>(block);
        *static_cast<void**>(block) = nullptr;
        return true;
    }

private:
    std::mutex lock_;
    void* top_ = nullptr;
};

} // namespace vc
