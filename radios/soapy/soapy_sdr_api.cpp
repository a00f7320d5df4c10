/*
 * Fills the table of SoapySDR function pointers from the library opened at run time. load resolves
 * each name inside the loader's callback, and callers then test the pointers they need, since a
 * missing function does not fail the load.
 */
#include "radios/soapy/soapy_sdr_api.h"

#include "frame/runtime/engine_log.h"

namespace vc {

bool soapyAbiBefore08(const char* abi)
{
    // A null version counts as not older.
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
    return loader_.load([this](const platform::runtimeLibrary& library) {
        spdlog::logger& log = engineLog();
        // Starts again from zero, as a failed load may be retried.
        resolved_ = 0;
// A name the library lacks leaves its member null and uncounted.
#define VC_SOAPY_RESOLVE(member, symbol, type)                                          \
    member = reinterpret_cast<type>(platform::loadDllFunction(library, symbol, log)); \
    resolved_ += member != nullptr ? 1 : 0;
        VC_SOAPY_ENTRIES(VC_SOAPY_RESOLVE)
#undef VC_SOAPY_RESOLVE
#define VC_SOAPY_RESOLVE_HELPER(member, symbol, type) \
    member = reinterpret_cast<type>(platform::loadDllFunction(library, symbol, log));
        VC_SOAPY_HELPERS(VC_SOAPY_RESOLVE_HELPER)
#undef VC_SOAPY_RESOLVE_HELPER
        return true;
    });
}

} // namespace vc
