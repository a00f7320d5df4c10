#include "frame/objects/sync_task.h"

#include <exception>

#include "frame/runtime/dump_file.h"
#include "frame/runtime/engine_log.h"
#include "frame/runtime/thread_pool.h"

namespace vc {

syncTask::syncTask(sothreadPool* pool) : pool_(pool) {}

// Members go in reverse order: the sequenced rings first, then the property-set
// ring; what they still hold is destroyed unrun.
syncTask::~syncTask() = default;

void syncTask::schedule(const std::shared_ptr<asyncObject>& owner)
{
    if (scheduled_.exchange(1) != 0) return;
    // A refused post must not leave the strand marked scheduled for good: clear
    // the flag so the next queued item tries again.
    if (pool_ == nullptr || !pool_->post(owner)) scheduled_.exchange(0);
}

void syncTask::queuePropertySet(setItem item, std::shared_ptr<asyncObject> owner)
{
    if (!propertySets_.push(std::move(item))) {
        engineLog().error("Can't queue property set");
        return;
    }
    schedule(owner);
}

void syncTask::queueSeq(setItem item, std::shared_ptr<asyncObject> owner)
{
    if (!sequenced_.push(std::move(item))) {
        engineLog().error("Can't queue seq process");
        return;
    }
    schedule(owner);
}

void syncTask::processPropertySetQueue()
{
    setItem local;
    // The write index is read afresh each turn: sets queued during the drain run in it too.
    while (propertySets_.pop(local)) {
        try {
            local.fn();
        } catch (const std::exception& e) {
            engineLog().error("processPropertySetQueue {} {}", e.what(), local.name);
        } catch (...) {
            writeDump("processPropertySetQueue", local.name);
            engineLog().error("processPropertySetQueue {}", local.name);
        }
    }
}

bool syncTask::hasWork() const noexcept { return sequenced_.hasWaiting() || !propertySets_.empty(); }

void syncTask::processSeqQueue(std::shared_ptr<asyncObject> owner)
{
    processPropertySetQueue();

    setItem local;
    if (sequenced_.pop(local)) {
        try {
            local.fn();
        } catch (const std::exception& e) {
            engineLog().error("procesSeqQueue {} {}", e.what(), local.name);
        } catch (...) {
            writeDump("TryProcess", local.name);
            engineLog().error("processSeqSetQueue {}", local.name);
        }
    }

    // Clear before the re-check: an item pushed from now on is either seen here
    // or makes its producer post the strand, never left on an idle strand.
    scheduled_.exchange(0);
    if (hasWork()) schedule(owner);
    // `local` and `owner` are released here, possibly while another worker already
    // runs the next pass; an object whose last reference they held dies on this worker.
}

void syncTask::dropWaiting() noexcept
{
    setItem local;
    while (propertySets_.pop(local) || sequenced_.pop(local)) local = setItem();
    scheduled_.exchange(0);
}

bool syncTask::queueUpdate(asTask task)
{
    if (pool_ == nullptr) return false;
    if (!pool_->queueUpdate(std::move(task))) {
        engineLog().error("Can't queue property");
        return false;
    }
    return true;
}

// The handle is made when the notice runs, not when it is queued: a notice the
// queue refuses, or one destroyed unrun, then leaves no cell behind that nobody
// would ever free. The front end still gets a cell of its own per notice.
bool syncTask::SendTEvent(itemCallback callback, std::uint32_t op, std::uint32_t index,
                          std::shared_ptr<asyncObject> item, std::shared_ptr<asyncObject> owner)
{
    if (callback == nullptr) return false;
    return queueUpdate(asTask(
        [callback, op, index, item = std::move(item)] { callback(op, index, new objectHandle{item}); },
        std::move(owner)));
}

bool syncTask::SendTOEvent(handleCallback callback, std::shared_ptr<asyncObject> object,
                           std::shared_ptr<asyncObject> owner)
{
    if (callback == nullptr) return false;
    return queueUpdate(
        asTask([callback, object = std::move(object)] { callback(new objectHandle{object}); }, std::move(owner)));
}

bool syncTask::queueRenderUpdate(asTask task)
{
    return pool_ != nullptr && pool_->queueRenderUpdate(std::move(task));
}

} // namespace vc
