// Start-up and the notice pumps as the front end sees them. Nothing thrown
// inside the engine leaves these functions.
#include <cstdint>

#include "capi/c_interface.h"
#include "capi/export.h"
#include "frame/runtime/engine.h"
#include "frame/runtime/thread_pool.h"

VC_API void init(const char* logPath, std::int32_t level) { vc::initEngine(logPath, level); }

VC_API void getUpdates()
{
    if (auto* pool = vc::enginePool()) pool->runUpdates();
}

VC_API void getRenderUpdates()
{
    if (auto* pool = vc::enginePool()) pool->runRenderUpdates();
}
