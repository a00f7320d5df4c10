#pragma once
// What every exported property shares: the front end's callback and the object
// it was bound through, the announced flag and the change hook. The callback and
// owner are written by binds on the front end's thread while strands read them,
// so both are atomic; the owner is stored before the callback, so a strand that
// sees a callback also sees the owner to send through.
#include <atomic>
#include <functional>
#include <utility>

#include "frame/objects/callback_slot.h"
#include "frame/objects/change_hook.h"

namespace vc {

class asyncObject;

template <class Callback>
class propertyLink {
public:
    using callback_type = Callback;

    propertyLink() = default;
    propertyLink(const propertyLink&) = delete;
    propertyLink& operator=(const propertyLink&) = delete;

    Callback callback() const noexcept { return callback_.get(); }
    asyncObject* owner() const noexcept { return owner_.load(std::memory_order_acquire); }

    // True once the engine has published a value: from then on every bind sends it.
    bool announced() const noexcept { return announced_.load(std::memory_order_acquire); }
    void markAnnounced() noexcept { announced_.store(true, std::memory_order_release); }

    // Installs the engine-side change hook (empty removes it); any thread.
    void onSet(std::function<void()> hook) { onSet_.install(std::move(hook)); }

protected:
    void link(Callback callback, asyncObject* owner) noexcept
    {
        owner_.store(owner, std::memory_order_release);
        callback_.bind(callback);
    }
    void runHook() const { onSet_(); }

private:
    CallbackSlot<Callback> callback_;
    std::atomic<asyncObject*> owner_{nullptr};
    std::atomic<bool> announced_{false};
    changeHook onSet_;
};

} // namespace vc
