#pragma once
// Base of every object the C interface exposes. It ties the object to its strand
// and gives subclasses the four ways to hand work on: a front-end request onto the
// strand's property-set ring, an engine task onto its sequenced queue, and a
// notice onto the pool's update or render queue. Objects are always owned by a
// std::shared_ptr; the queuing operations cannot be used from a constructor.
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

#include "frame/objects/callback_slot.h"
#include "frame/objects/callbacks.h"
#include "frame/objects/set_item.h"

namespace vc {

class syncTask;

class asyncObject : public std::enable_shared_from_this<asyncObject> {
public:
    explicit asyncObject(std::shared_ptr<syncTask> strand);
    virtual ~asyncObject();
    asyncObject(const asyncObject&) = delete;
    asyncObject& operator=(const asyncObject&) = delete;

    // Front end's thread only: every set, reset and method export ends here.
    void queueSetItem(setItem item);
    // Any engine thread. Dropped silently when the object has no strand.
    void queueSeq(setItem item);
    // Any thread. The notice keeps the object alive until it has run; false when refused.
    bool queueUpdate(std::function<void()> fn);
    bool queueRenderUpdate(std::function<void()> fn);

    // Any thread: a notice that calls `callback(value)` on the front end's thread,
    // with the callback and value as they are now. Nothing when either the
    // callback is null or the object has no strand.
    template <class Arg>
    void sendEvent(void (*callback)(Arg), std::type_identity_t<Arg> value)
    {
        if (callback != nullptr) queueUpdate([callback, value] { callback(value); });
    }

    // Body of the "asyncObject.Ping()" request: answers with Echo(value) after every
    // notice that earlier requests on this strand queued.
    void Ping(int value);

    // Empty for an object created before `init`.
    const std::shared_ptr<syncTask>& strand() const noexcept { return strand_; }

    CallbackSlot<intCallback> Deleted;
    CallbackSlot<intCallback> Echo;

private:
    std::shared_ptr<syncTask> strand_;
};

} // namespace vc
