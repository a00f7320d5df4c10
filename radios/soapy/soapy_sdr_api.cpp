#include "radios/soapy/soapy_sdr_api.h"

#include "frame/runtime/engine_log.h"

namespace vc {

bool soapyAbiBefore08(const char* abi)
{
    const std::string v = abi != nullptr ? abi : "";
    for (const char* prefix : {"0.5", "0.6", "0.7"})
        if (v.rfind(prefix, 0) == 0) return true;
    return false;
}

SoapySdrApi& SoapySdrApi::instance()
{
    static SoapySdrApi* api = new SoapySdrApi();
    return *api;
}

bool SoapySdrApi::hasHelpers() const noexcept
{
    return stringsClear && kwargsListClear && kwargsClear && kwargsSet && argInfoListClear && freeText;
}

bool SoapySdrApi::load()
{
    std::lock_guard guard(lock_);
    if (loaded_.load(std::memory_order_relaxed)) return true;
    std::string why;
    library_ = platform::runtimeLibrary::open(fileName_, &why);
    if (!library_) {
        engineLog().info("soapy failed to load dll {}", fileName_);
        engineLog().debug("soapy loader: {}", why);
        return false;
    }
    engineLog().info("soapy loaded dll {}", fileName_);
    spdlog::logger& log = engineLog();
    resolved_ = 0;
#define VC_SOAPY_RESOLVE(member, symbol, type)                                       \
    member = reinterpret_cast<type>(platform::loadDllFunction(library_, symbol, log)); \
    resolved_ += member != nullptr ? 1 : 0;
    VC_SOAPY_ENTRIES(VC_SOAPY_RESOLVE)
#undef VC_SOAPY_RESOLVE
#define VC_SOAPY_RESOLVE_HELPER(member, symbol, type) \
    member = reinterpret_cast<type>(platform::loadDllFunction(library_, symbol, log));
    VC_SOAPY_HELPERS(VC_SOAPY_RESOLVE_HELPER)
#undef VC_SOAPY_RESOLVE_HELPER
    loaded_.store(true, std::memory_order_release);
    return true;
}

} // namespace vc
