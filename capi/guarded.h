#pragma once
// Nothing thrown inside the engine may cross the C interface: the front end's
// frames cannot unwind it. Every export body runs through guarded, which logs
// what was thrown under the export's name or task.
#include <exception>
#include <utility>

#include "frame/runtime/engine_log.h"

namespace vc::capi {

// Runs `body` and returns its result, or logs whatever it throws and returns `fallback`.
template <class R, class F>
R guarded(const char* context, R fallback, F&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        engineLog().error("{} {}", context, e.what());
    } catch (...) {
        engineLog().error("{} ??", context);
    }
    return fallback;
}

template <class F>
void guarded(const char* context, F&& body) noexcept
{
    guarded<int>(context, 0, [&] {
        body();
        return 0;
    });
}

} // namespace vc::capi
