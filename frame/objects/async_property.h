#pragma once
// An exported property: a value the engine publishes to the front end and the
// front end may change. The front end learns values only through notices: it
// binds a callback, and every engine-side set that announces a changed value
// queues a notice; once a value has been announced, each bind sends it at once.
// A front-end set (requestSet, the body of a `_set` request) stores and runs
// the change hook but is never echoed.
//
// Writers are the owner's strand (engine-side sets and front-end requests); the
// front end binds on its own thread and other strands read (a vtrx reads its
// mode's and its agc's values). Scalars are atomic, so every reader sees a whole
// value; texts and object references sit behind a small lock that writers,
// binds and readers share, and readers get their own copy.
//
// Values compare as their type does; a NaN on either side always differs, so a
// NaN set always stores and runs the hook.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "frame/objects/async_object.h"
#include "frame/objects/callbacks.h"
#include "frame/objects/property_link.h"
#include "frame/objects/sync_task.h"

namespace vc {

// Scalars: int, bool, float, double, int64, uint64.
template <class T>
class asyncProperty : public propertyLink<typename valueCallbackOf<T>::type> {
    static_assert(std::is_arithmetic_v<T>, "scalar properties hold arithmetic values");

public:
    using value_type = T;
    using callback_type = typename valueCallbackOf<T>::type;

    asyncProperty() = default;
    explicit asyncProperty(T initial, bool announced = false) : value_(initial)
    {
        if (announced) this->markAnnounced();
    }

    // Any thread.
    T get() const noexcept { return value_.load(std::memory_order_acquire); }

    // Engine-side set: a differing value is stored, the hook runs, and with
    // `announce` a bound callback is sent the value; `announce` also marks the
    // property announced when the value did not differ. True when it differed.
    bool set(T value, bool announce)
    {
        const bool changed = differs(get(), value);
        if (changed) {
            value_.store(value, std::memory_order_release);
            this->runHook();
            if (announce) notify(value);
        }
        if (announce) this->markAnnounced();
        return changed;
    }

    // Body of the front end's `_set` request: store and run the hook, no notice.
    void requestSet(T value)
    {
        if (!differs(get(), value)) return;
        value_.store(value, std::memory_order_release);
        this->runHook();
    }

    // Front end's thread. Sends the current value at once when announced.
    void bind(callback_type callback, asyncObject* owner)
    {
        this->link(callback, owner);
        if (callback != nullptr && owner != nullptr && this->announced()) owner->sendEvent(callback, argument(get()));
    }

private:
    static bool differs(T stored, T next) noexcept { return !(stored == next); }
    // A bool travels widened to a 32-bit slot holding 0 or 1.
    static auto argument(T value) noexcept
    {
        if constexpr (std::is_same_v<T, bool>)
            return static_cast<std::int32_t>(value ? 1 : 0);
        else
            return value;
    }

    void notify(T value) const
    {
        const callback_type callback = this->callback();
        asyncObject* owner = this->owner();
        if (callback != nullptr && owner != nullptr) owner->sendEvent(callback, argument(value));
    }

    std::atomic<T> value_{};
};

// Text.
template <>
class asyncProperty<std::string> : public propertyLink<stringCallback> {
public:
    using value_type = std::string;
    using callback_type = stringCallback;

    asyncProperty() = default;
    explicit asyncProperty(std::string initial, bool announced = false);

    // Any thread: a copy of the current text.
    std::string get() const;

    bool set(std::string value, bool announce);
    void requestSet(std::string value) { set(std::move(value), false); }
    void bind(callback_type callback, asyncObject* owner);

private:
    // A notice holding its own copy of the text; it calls the callback bound
    // when it runs, so a callback cleared meanwhile is not called.
    void notify(std::string text);

    mutable std::mutex lock_;
    std::string value_;
};

// A shared reference to another engine object (an agc, a J16Filter). Objects
// compare by identity. Every set marks the property announced, a front-end set
// too, so the next bind sends the object the property holds.
template <class X>
class asyncProperty<std::shared_ptr<X>> : public propertyLink<handleCallback> {
public:
    using value_type = std::shared_ptr<X>;
    using callback_type = handleCallback;

    asyncProperty() = default;
    explicit asyncProperty(std::shared_ptr<X> initial, bool announced = false) : value_(std::move(initial))
    {
        if (announced) markAnnounced();
    }

    std::shared_ptr<X> get() const
    {
        std::lock_guard guard(lock_);
        return value_;
    }

    bool set(std::shared_ptr<X> value, bool announce)
    {
        bool changed = false;
        {
            std::lock_guard guard(lock_);
            if (value_.get() != value.get()) {
                value_.swap(value);
                changed = true;
            }
        }
        // `value` now holds the one replaced; it is dropped outside the lock, as
        // destroying an object may run arbitrary engine code.
        if (changed) {
            runHook();
            if (announce) notify(get());
        }
        markAnnounced();
        return changed;
    }

    void requestSet(std::shared_ptr<X> value) { set(std::move(value), false); }

    void bind(callback_type callback, asyncObject* owner)
    {
        link(callback, owner);
        if (callback != nullptr && owner != nullptr && announced()) send(callback, owner, get());
    }

private:
    void notify(std::shared_ptr<X> value) const
    {
        const callback_type callback = this->callback();
        asyncObject* owner = this->owner();
        if (callback != nullptr && owner != nullptr) send(callback, owner, std::move(value));
    }

    static void send(callback_type callback, asyncObject* owner, std::shared_ptr<X> value)
    {
        if (const auto& strand = owner->strand()) strand->SendTOEvent(callback, std::move(value), owner->shared_from_this());
    }

    mutable std::mutex lock_;
    std::shared_ptr<X> value_;
};

} // namespace vc
