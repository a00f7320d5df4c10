// Start-up, the notice pumps and the engine object base as the front end sees
// them. Nothing thrown inside the engine leaves these functions.
#include <cstdint>
#include <exception>

#include <spdlog/spdlog.h>

#include "frame/capi/export.h"
#include "frame/capi/object_handle.h"
#include "frame/runtime/engine.h"
#include "frame/runtime/thread_pool.h"

using vc::objectHandle;

VC_API void init(const char* logPath, std::int32_t level) { vc::initEngine(logPath, level); }

VC_API void getUpdates()
{
    // With no pool the call does nothing, so polling needs no check by the front end.
    if (auto* pool = vc::enginePool()) pool->runUpdates();
}

VC_API void getRenderUpdates()
{
    if (auto* pool = vc::enginePool()) pool->runRenderUpdates();
}

VC_API objectHandle* asyncObject_create()
{
    try {
        // The object keeps the strand it is given here: one created before init has none, and its
        // requests are then logged and dropped.
        return vc::makeHandle(std::make_shared<vc::asyncObject>(vc::globalStrand()));
    } catch (const std::exception& e) {
        spdlog::error("asyncObject_create {}", e.what());
        return nullptr;
    }
}

// Drops only this handle's reference; the object lives on while another handle, a queued request
// or a notice holds it. A null handle does nothing.
VC_API void asyncObject_release(objectHandle* handle) { delete handle; }

VC_API void asyncObject_Ping(objectHandle* handle, std::int32_t value)
{
    if (handle == nullptr || !handle->object) return;
    // The request gets its own reference, so the front end may release the handle before the
    // strand has run it.
    auto object = handle->object;
    object->queueSetItem(vc::setItem([object, value] { object->Ping(value); }, "asyncObject.Ping()"));
}

VC_API void asyncObject_bindDeleted(objectHandle* handle, vc::intCallback callback)
{
    if (handle != nullptr && handle->object) handle->object->Deleted.bind(callback);
}

VC_API void asyncObject_bindEcho(objectHandle* handle, vc::intCallback callback)
{
    if (handle != nullptr && handle->object) handle->object->Echo.bind(callback);
}
