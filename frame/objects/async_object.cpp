/*
 * Passes an object's work to its strand, attaching a shared reference so that the object outlives
 * what is queued. Without a strand, front-end requests are logged and dropped, sequenced tasks
 * vanish silently and notices return false. Ping runs on the strand and answers through the notice
 * queue.
 */
#include "frame/objects/async_object.h"

#include <exception>

#include "frame/objects/sync_task.h"
#include "frame/runtime/dump_file.h"
#include "frame/runtime/engine_log.h"

namespace vc {

asyncObject::asyncObject(std::shared_ptr<syncTask> strand) : strand_(std::move(strand)) {}

// The callback is copied out because its slot dies with the object, while the notice may run
// later.
asyncObject::~asyncObject()
{
    // The Deleted notice has no owner: the object is going away, only the value 1 travels.
    if (const intCallback deleted = Deleted.get(); deleted != nullptr && strand_)
        strand_->queueUpdate(asTask([deleted] { deleted(1); }, nullptr));
}

void asyncObject::queueSetItem(setItem item)
{
    if (!strand_) {
        engineLog().error("queueSetItem null taskgroup {}", item.name);
        return;
    }
    try {
        strand_->queuePropertySet(std::move(item), shared_from_this());
    } catch (const std::exception& e) {
        engineLog().error("queueSetItem {} {}", e.what(), item.name);
    } catch (...) {
        writeDump("queuesetitem", item.name);
        engineLog().error("queueSetItem {}", item.name);
    }
}

void asyncObject::queueSeq(setItem item)
{
    if (strand_) strand_->queueSeq(std::move(item), shared_from_this());
}

bool asyncObject::queueUpdate(std::function<void()> fn)
{
    return strand_ && strand_->queueUpdate(asTask(std::move(fn), shared_from_this()));
}

bool asyncObject::queueRenderUpdate(std::function<void()> fn)
{
    return strand_ && strand_->queueRenderUpdate(asTask(std::move(fn), shared_from_this()));
}

void asyncObject::Ping(int value)
{
    if (!strand_) return;
    // Echo is read when the notice runs, so a callback bound after the Ping request can still get
    // the value.
    queueUpdate([this, value] { Echo(value); });
}

} // namespace vc
