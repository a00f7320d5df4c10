#pragma once
// A strand: the unit of serialisation of the engine. Work for the objects of one
// strand runs one item at a time on whichever pool worker holds it, so those
// objects need no locks among themselves; different strands run in parallel.
//
// Two inbound queues: the property-set ring, fed only by the front end's thread,
// and the sequenced queue, fed by any engine thread. A pass runs every waiting
// property set, then at most one sequenced item, and gives the strand back to
// the pool, so a busy strand neither starves others nor delays a front-end
// request by more than one engine task.
#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "frame/objects/as_task.h"
#include "frame/objects/callbacks.h"
#include "frame/objects/mpsc_queue.h"
#include "frame/objects/set_item.h"
#include "frame/objects/spsc_ring.h"

namespace vc {

class asyncObject;
class sothreadPool;

class syncTask {
public:
    explicit syncTask(sothreadPool* pool);
    virtual ~syncTask();
    syncTask(const syncTask&) = delete;
    syncTask& operator=(const syncTask&) = delete;

    // Front end's thread only (via asyncObject::queueSetItem).
    void queuePropertySet(setItem item, std::shared_ptr<asyncObject> owner);
    // Any engine thread (via asyncObject::queueSeq).
    void queueSeq(setItem item, std::shared_ptr<asyncObject> owner);
    // One pass, run by the pool worker that took `owner` from the job queue.
    void processSeqQueue(std::shared_ptr<asyncObject> owner);
    // For the pool when it stops, in place of a pass it will never run: destroys
    // every waiting item unrun, those queued while they are destroyed too, and
    // leaves the strand idle. An item often holds the object that owns this
    // strand; left in place, the two would keep each other alive for good.
    void dropWaiting() noexcept;

    // The strand's way to its pool's notice queues.
    bool queueUpdate(asTask task);
    bool queueRenderUpdate(asTask task);

    // Typed notices for the front end. Each holds `owner` until it has run and
    // does nothing when the callback is null; false when nothing was queued.
    //
    // Scalar: calls callback(value) with both as they are now.
    template <class Arg>
    bool SendTEvent(void (*callback)(Arg), std::type_identity_t<Arg> value, std::shared_ptr<asyncObject> owner)
    {
        if (callback == nullptr) return false;
        return queueUpdate(asTask([callback, value] { callback(value); }, std::move(owner)));
    }
    // Item: calls callback(op, index, handle) with a fresh handle of `item`.
    bool SendTEvent(itemCallback callback, std::uint32_t op, std::uint32_t index, std::shared_ptr<asyncObject> item,
                    std::shared_ptr<asyncObject> owner);
    // Object: calls callback(handle) with a fresh handle of `object`.
    bool SendTOEvent(handleCallback callback, std::shared_ptr<asyncObject> object, std::shared_ptr<asyncObject> owner);

    // Objects that make a private strand put it on this same pool.
    sothreadPool* pool() const noexcept { return pool_; }
    bool isScheduled() const noexcept { return scheduled_.load() != 0; }

    // Items each inbound ring holds (per producer thread for the sequenced queue).
    static constexpr std::uint32_t ringCapacity = 1024;

private:
    void processPropertySetQueue();
    bool hasWork() const noexcept;
    void schedule(const std::shared_ptr<asyncObject>& owner);

    spscRing<setItem, ringCapacity> propertySets_;
    sothreadPool* pool_;
    // 1 while a job for this strand is queued in the pool or a worker runs it.
    std::atomic<std::int32_t> scheduled_{0};
    mpscQueue<setItem, ringCapacity> sequenced_;
};

} // namespace vc
