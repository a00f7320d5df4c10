/*
 * Fills the function table by expanding the entry list once inside the loader's callback, and
 * hands out the shared table.
 */
#include "radios/rtl/rtlsdr_api.h"

#include "frame/runtime/engine_log.h"

namespace vc {

RtlSdrApi& RtlSdrApi::instance()
{
    static RtlSdrApi* api = new RtlSdrApi();
    return *api;
}

bool RtlSdrApi::load()
{
    return loader_.load([this](const platform::runtimeLibrary& library) {
        spdlog::logger& log = engineLog();
        // Restarts the count, so a retry after a failed load does not add to an earlier one.
        resolved_ = 0;
#define VC_RTL_RESOLVE(member, symbol, type)                                            \
    member = reinterpret_cast<type>(platform::loadDllFunction(library, symbol, log)); \
    resolved_ += member != nullptr ? 1 : 0;
        // A missing symbol leaves its member null without failing the load, so callers test the
        // entries they need.
        VC_RTL_ENTRIES(VC_RTL_RESOLVE)
#undef VC_RTL_RESOLVE
        return true;
    });
}

} // namespace vc
