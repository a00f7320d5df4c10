/*
 * Keeps a text behind a lock and reports changes to the front end through queued notices. A set
 * compares and stores under the lock, then runs the hook and queues the notice; a bind sends the
 * current text once the property is marked announced.
 */
#include "frame/objects/async_property.h"

namespace vc {

asyncProperty<std::string>::asyncProperty(std::string initial, bool announced) : value_(std::move(initial))
{
    if (announced) markAnnounced();
}

std::string asyncProperty<std::string>::get() const
{
    std::lock_guard guard(lock_);
    return value_;
}

bool asyncProperty<std::string>::set(std::string value, bool announce)
{
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        if (value_ != value) {
            // The notice needs the text too: copy while announcing, else hand it over.
            if (announce)
                value_ = value;
            else
                value_ = std::move(value);
            changed = true;
        }
    }
    if (changed) {
        // Runs after the lock is released, since a hook that calls get would otherwise deadlock on
        // the non-recursive mutex.
        runHook();
        if (announce) notify(std::move(value));
    }
    // An unchanged value counts too: setting "USB" over "USB" with announce returns false and
    // queues nothing, yet the next bind sends "USB".
    if (announce) markAnnounced();
    return changed;
}

void asyncProperty<std::string>::bind(callback_type callback, asyncObject* owner)
{
    link(callback, owner);
    if (callback != nullptr && owner != nullptr && announced()) notify(get());
}

void asyncProperty<std::string>::notify(std::string text)
{
    asyncObject* owner = this->owner();
    if (callback() == nullptr || owner == nullptr) return;
    owner->queueUpdate([this, text = std::move(text)] {
        if (const callback_type callback = this->callback()) callback(text.c_str());
    });
}

} // namespace vc
