#pragma once
// The open-once half of a table of entries taken from a library opened at run
// time by its file name: the lock, the loaded flag, the library and the lines
// "<tag> loaded dll {}" / "<tag> failed to load dll {}". The table resolves its
// own entries in the callback it hands to load().
//
// Thread: load() may be called from any thread at once; the first to take the
// lock opens the library, the others wait and see its outcome. Entries are
// written only under the lock and before the flag is set, so a thread that
// sees loaded() true sees them too. The library is never closed once loaded.
#include "platform/runtime_library.h"

#include <atomic>
#include <mutex>
#include <string>

namespace vc {

class runtimeTableLoader {
public:
    runtimeTableLoader(std::string fileName, const char* tag) : fileName_(std::move(fileName)), tag_(tag) {}
    runtimeTableLoader(const runtimeTableLoader&) = delete;
    runtimeTableLoader& operator=(const runtimeTableLoader&) = delete;

    // Opens the library once and calls resolve(library), which resolves the
    // entries and returns whether the table is usable. A failed open or an
    // unusable table leaves it unloaded, so the next call tries again.
    template <class Resolve>
    bool load(Resolve&& resolve)
    {
        std::lock_guard guard(lock_);
        if (loaded_.load(std::memory_order_relaxed)) return true;
        if (!open()) return false;
        if (!resolve(static_cast<const platform::runtimeLibrary&>(library_))) return false;
        loaded_.store(true, std::memory_order_release);
        return true;
    }
    bool loaded() const noexcept { return loaded_.load(std::memory_order_acquire); }
    const std::string& fileName() const noexcept { return fileName_; }

private:
    bool open();

    const std::string fileName_;
    const char* const tag_;
    std::mutex lock_;
    platform::runtimeLibrary library_;
    std::atomic<bool> loaded_{false};
};

} // namespace vc
