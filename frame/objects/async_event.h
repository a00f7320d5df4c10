#pragma once
// An exported event: the engine sends a value, the front end receives it through
// the callback it bound; nothing is stored and a bind sends nothing. Text events
// (a controller's newRadio, a mode's newChars) hold a copy of the text and call
// the callback bound when the notice runs; int events capture the callback when
// sent, as scalar notices do.
#include <atomic>
#include <string>
#include <type_traits>
#include <utility>

#include "frame/objects/async_object.h"
#include "frame/objects/callback_slot.h"
#include "frame/objects/callbacks.h"

namespace vc {

template <class T>
class asyncEvent {
    static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, std::int32_t>,
                  "events carry a text or an int");

public:
    using value_type = T;
    using callback_type = typename valueCallbackOf<T>::type;

    asyncEvent() = default;
    asyncEvent(const asyncEvent&) = delete;
    asyncEvent& operator=(const asyncEvent&) = delete;

    // Front end's thread.
    void bind(callback_type callback, asyncObject* owner) noexcept
    {
        owner_.store(owner, std::memory_order_release);
        callback_.bind(callback);
    }

    callback_type callback() const noexcept { return callback_.get(); }

    // Any engine thread.
    void send(T value) const
    {
        const callback_type callback = callback_.get();
        asyncObject* owner = owner_.load(std::memory_order_acquire);
        if (callback == nullptr || owner == nullptr) return;
        if constexpr (std::is_same_v<T, std::string>) {
            owner->queueUpdate([this, text = std::move(value)] {
                if (const callback_type bound = callback_.get()) bound(text.c_str());
            });
        } else {
            owner->sendEvent(callback, value);
        }
    }

private:
    CallbackSlot<callback_type> callback_;
    std::atomic<asyncObject*> owner_{nullptr};
};

} // namespace vc
