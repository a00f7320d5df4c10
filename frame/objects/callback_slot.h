#pragma once
// A front-end callback as the engine stores it. The front end binds on its own
// thread while engine threads may read the slot at the same moment, so the
// pointer is atomic; a notice reads it when it runs, so a callback bound or
// cleared in the meantime is the one that counts.
#include <atomic>

namespace vc {

template <class Fn>
class CallbackSlot {
public:
    CallbackSlot() = default;
    CallbackSlot(const CallbackSlot&) = delete;
    CallbackSlot& operator=(const CallbackSlot&) = delete;

    void bind(Fn fn) noexcept { fn_.store(fn, std::memory_order_release); }
    Fn get() const noexcept { return fn_.load(std::memory_order_acquire); }
    explicit operator bool() const noexcept { return get() != nullptr; }

    // Calls the bound callback, if any, with the given arguments.
    template <class... Args>
    void operator()(Args&&... args) const
    {
        if (Fn fn = get()) fn(static_cast<Args&&>(args)...);
    }

private:
    std::atomic<Fn> fn_{nullptr};
};

} // namespace vc
