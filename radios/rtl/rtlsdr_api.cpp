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
    std::lock_guard guard(lock_);
    if (loaded_.load(std::memory_order_relaxed)) return true;
    std::string why;
    library_ = platform::runtimeLibrary::open(fileName_, &why);
    if (!library_) {
        engineLog().info("rtlsdr failed to load dll {}", fileName_);
        engineLog().debug("rtlsdr loader: {}", why);
        return false;
    }
    engineLog().info("rtlsdr loaded dll {}", fileName_);
    spdlog::logger& log = engineLog();
    resolved_ = 0;
#define VC_RTL_RESOLVE(member, symbol, type)                                             \
    member = reinterpret_cast<type>(platform::loadDllFunction(library_, symbol, log)); \
    resolved_ += member != nullptr ? 1 : 0;
    VC_RTL_ENTRIES(VC_RTL_RESOLVE)
#undef VC_RTL_RESOLVE
    loaded_.store(true, std::memory_order_release);
    return true;
}

} // namespace vc
