#pragma once
// An engine-side hook run after a member changes (a radio recomputes its control
// words, a vtrx rebuilds its filters). The owning class installs it, usually in
// its constructor; the owner of a list may also hook its items, from its own
// strand while the item is set on another, so installing and running may meet
// on two threads. Running takes the hook's own reference first, so a hook
// replaced meanwhile still finishes on the old one.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace vc {

class changeHook {
public:
    changeHook() = default;
    changeHook(const changeHook&) = delete;
    changeHook& operator=(const changeHook&) = delete;

    // Any thread. An empty function removes the hook.
    void install(std::function<void()> hook)
    {
        auto next = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
        std::lock_guard guard(lock_);
        hook_ = std::move(next);
        present_.store(hook_ != nullptr, std::memory_order_release);
    }

    // Runs the hook installed now, if any; what it throws goes to the caller.
    void operator()() const
    {
        if (!present_.load(std::memory_order_acquire)) return;
        std::shared_ptr<const std::function<void()>> hook;
        {
            std::lock_guard guard(lock_);
            hook = hook_;
        }
        if (hook) (*hook)();
    }

private:
    // Lets the common case, no hook at all, skip the lock.
    std::atomic<bool> present_{false};
    mutable std::mutex lock_;
    std::shared_ptr<const std::function<void()>> hook_;
};

} // namespace vc
