#pragma once
// The SoapySDR C functions the engine calls, resolved from the library opened at
// run time, never linked: a machine without SoapySDR runs every other radio.
// SoapySDR's own headers give the types and the signatures only.
//
// Threads. load() runs under the table's lock, so controllers on different
// strands may race to it; the entries are written before loaded() turns true
// (release) and never again, so a caller that has seen loaded() reads them
// from any thread without a lock. The process-wide table is never destroyed:
// comms threads may call through it while exit() runs.
#include <SoapySDR/Device.h>
#include <SoapySDR/Errors.h>
#include <SoapySDR/Logger.h>
#include <SoapySDR/Modules.h>
#include <SoapySDR/Types.h>
#include <SoapySDR/Version.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "frame/runtime/runtime_table_loader.h"

extern "C" {
// Newer libraries only (Debian's 0.8.1 lacks both); declared here for the types.
typedef SoapySDRArgInfo (*SoapySDRDevice_getSettingInfoWithKey_fn)(const SoapySDRDevice*, const char*);
typedef SoapySDRArgInfo (*SoapySDRDevice_getChannelSettingInfoWithKey_fn)(const SoapySDRDevice*, int, size_t,
                                                                          const char*);
// setupStream before API 0.8: the stream through an out-parameter.
typedef int (*SoapySDRDevice_setupStream_old_fn)(SoapySDRDevice*, SoapySDRStream**, int, const char*,
                                                 const size_t*, size_t, const SoapySDRKwargs*);
}

namespace vc {

#define VC_SOAPY_FN(name) decltype(&::name)
// The 60 entries in the order they are resolved: member, exported name, type.
#define VC_SOAPY_ENTRIES(X)                                                                              \
    X(getAPIVersion, "SoapySDR_getAPIVersion", VC_SOAPY_FN(SoapySDR_getAPIVersion))                       \
    X(getABIVersion, "SoapySDR_getABIVersion", VC_SOAPY_FN(SoapySDR_getABIVersion))                       \
    X(getLibVersion, "SoapySDR_getLibVersion", VC_SOAPY_FN(SoapySDR_getLibVersion))                       \
    X(getRootPath, "SoapySDR_getRootPath", VC_SOAPY_FN(SoapySDR_getRootPath))                             \
    X(listModules, "SoapySDR_listModules", VC_SOAPY_FN(SoapySDR_listModules))                             \
    X(loadModule, "SoapySDR_loadModule", VC_SOAPY_FN(SoapySDR_loadModule))                                \
    X(loadModuleAgain, "SoapySDR_loadModule", VC_SOAPY_FN(SoapySDR_loadModule))                           \
    X(unloadModules, "SoapySDR_unloadModules", VC_SOAPY_FN(SoapySDR_unloadModules))                       \
    X(enumerate, "SoapySDRDevice_enumerate", VC_SOAPY_FN(SoapySDRDevice_enumerate))                       \
    X(make, "SoapySDRDevice_make", VC_SOAPY_FN(SoapySDRDevice_make))                                      \
    X(makeStrArgs, "SoapySDRDevice_makeStrArgs", VC_SOAPY_FN(SoapySDRDevice_makeStrArgs))                 \
    X(unmake, "SoapySDRDevice_unmake", VC_SOAPY_FN(SoapySDRDevice_unmake))                                \
    X(setFrequency, "SoapySDRDevice_setFrequency", VC_SOAPY_FN(SoapySDRDevice_setFrequency))              \
    X(setFrequencyComponent, "SoapySDRDevice_setFrequencyComponent",                                      \
      VC_SOAPY_FN(SoapySDRDevice_setFrequencyComponent))                                                  \
    X(listAntennas, "SoapySDRDevice_listAntennas", VC_SOAPY_FN(SoapySDRDevice_listAntennas))              \
    X(setAntenna, "SoapySDRDevice_setAntenna", VC_SOAPY_FN(SoapySDRDevice_setAntenna))                    \
    X(getAntenna, "SoapySDRDevice_getAntenna", VC_SOAPY_FN(SoapySDRDevice_getAntenna))                    \
    X(setSampleRate, "SoapySDRDevice_setSampleRate", VC_SOAPY_FN(SoapySDRDevice_setSampleRate))           \
    X(listSampleRates, "SoapySDRDevice_listSampleRates", VC_SOAPY_FN(SoapySDRDevice_listSampleRates))     \
    X(getSampleRateRange, "SoapySDRDevice_getSampleRateRange", VC_SOAPY_FN(SoapySDRDevice_getSampleRateRange)) \
    X(getNativeStreamFormat, "SoapySDRDevice_getNativeStreamFormat",                                      \
      VC_SOAPY_FN(SoapySDRDevice_getNativeStreamFormat))                                                  \
    X(setupStream, "SoapySDRDevice_setupStream", VC_SOAPY_FN(SoapySDRDevice_setupStream))                 \
    X(setupStreamOld, "SoapySDRDevice_setupStream", SoapySDRDevice_setupStream_old_fn)                    \
    X(deactivateStream, "SoapySDRDevice_deactivateStream", VC_SOAPY_FN(SoapySDRDevice_deactivateStream))  \
    X(closeStream, "SoapySDRDevice_closeStream", VC_SOAPY_FN(SoapySDRDevice_closeStream))                 \
    X(activateStream, "SoapySDRDevice_activateStream", VC_SOAPY_FN(SoapySDRDevice_activateStream))        \
    X(getStreamMTU, "SoapySDRDevice_getStreamMTU", VC_SOAPY_FN(SoapySDRDevice_getStreamMTU))              \
    X(getNumDirectAccessBuffers, "SoapySDRDevice_getNumDirectAccessBuffers",                              \
      VC_SOAPY_FN(SoapySDRDevice_getNumDirectAccessBuffers))                                              \
    X(readStream, "SoapySDRDevice_readStream", VC_SOAPY_FN(SoapySDRDevice_readStream))                    \
    X(writeStream, "SoapySDRDevice_writeStream", VC_SOAPY_FN(SoapySDRDevice_writeStream))                 \
    X(acquireReadBuffer, "SoapySDRDevice_acquireReadBuffer", VC_SOAPY_FN(SoapySDRDevice_acquireReadBuffer)) \
    X(releaseReadBuffer, "SoapySDRDevice_releaseReadBuffer", VC_SOAPY_FN(SoapySDRDevice_releaseReadBuffer)) \
    X(listGains, "SoapySDRDevice_listGains", VC_SOAPY_FN(SoapySDRDevice_listGains))                       \
    X(getGainRange, "SoapySDRDevice_getGainRange", VC_SOAPY_FN(SoapySDRDevice_getGainRange))              \
    X(setGain, "SoapySDRDevice_setGain", VC_SOAPY_FN(SoapySDRDevice_setGain))                             \
    X(getGain, "SoapySDRDevice_getGain", VC_SOAPY_FN(SoapySDRDevice_getGain))                             \
    X(getGainElementRange, "SoapySDRDevice_getGainElementRange", VC_SOAPY_FN(SoapySDRDevice_getGainElementRange)) \
    X(getGainElement, "SoapySDRDevice_getGainElement", VC_SOAPY_FN(SoapySDRDevice_getGainElement))        \
    X(setGainElement, "SoapySDRDevice_setGainElement", VC_SOAPY_FN(SoapySDRDevice_setGainElement))        \
    X(kwargsFromString, "SoapySDRKwargs_fromString", VC_SOAPY_FN(SoapySDRKwargs_fromString))              \
    X(lastError, "SoapySDRDevice_lastError", VC_SOAPY_FN(SoapySDRDevice_lastError))                       \
    X(errToStr, "SoapySDR_errToStr", VC_SOAPY_FN(SoapySDR_errToStr))                                      \
    X(hasDCOffsetMode, "SoapySDRDevice_hasDCOffsetMode", VC_SOAPY_FN(SoapySDRDevice_hasDCOffsetMode))     \
    X(setDCOffsetMode, "SoapySDRDevice_setDCOffsetMode", VC_SOAPY_FN(SoapySDRDevice_setDCOffsetMode))     \
    X(hasIQBalanceMode, "SoapySDRDevice_hasIQBalanceMode", VC_SOAPY_FN(SoapySDRDevice_hasIQBalanceMode))  \
    X(setIQBalanceMode, "SoapySDRDevice_setIQBalanceMode", VC_SOAPY_FN(SoapySDRDevice_setIQBalanceMode))  \
    X(hasFrequencyCorrection, "SoapySDRDevice_hasFrequencyCorrection",                                    \
      VC_SOAPY_FN(SoapySDRDevice_hasFrequencyCorrection))                                                 \
    X(setFrequencyCorrection, "SoapySDRDevice_setFrequencyCorrection",                                    \
      VC_SOAPY_FN(SoapySDRDevice_setFrequencyCorrection))                                                 \
    X(hasGainMode, "SoapySDRDevice_hasGainMode", VC_SOAPY_FN(SoapySDRDevice_hasGainMode))                 \
    X(setGainMode, "SoapySDRDevice_setGainMode", VC_SOAPY_FN(SoapySDRDevice_setGainMode))                 \
    X(getSettingInfo, "SoapySDRDevice_getSettingInfo", VC_SOAPY_FN(SoapySDRDevice_getSettingInfo))        \
    X(getSettingInfoWithKey, "SoapySDRDevice_getSettingInfoWithKey", SoapySDRDevice_getSettingInfoWithKey_fn) \
    X(writeSetting, "SoapySDRDevice_writeSetting", VC_SOAPY_FN(SoapySDRDevice_writeSetting))              \
    X(readSetting, "SoapySDRDevice_readSetting", VC_SOAPY_FN(SoapySDRDevice_readSetting))                 \
    X(getChannelSettingInfo, "SoapySDRDevice_getChannelSettingInfo", VC_SOAPY_FN(SoapySDRDevice_getChannelSettingInfo)) \
    X(getChannelSettingInfoWithKey, "SoapySDRDevice_getChannelSettingInfoWithKey",                        \
      SoapySDRDevice_getChannelSettingInfoWithKey_fn)                                                     \
    X(writeChannelSetting, "SoapySDRDevice_writeChannelSetting", VC_SOAPY_FN(SoapySDRDevice_writeChannelSetting)) \
    X(readChannelSetting, "SoapySDRDevice_readChannelSetting", VC_SOAPY_FN(SoapySDRDevice_readChannelSetting)) \
    X(registerLogHandler, "SoapySDR_registerLogHandler", VC_SOAPY_FN(SoapySDR_registerLogHandler))        \
    X(setLogLevel, "SoapySDR_setLogLevel", VC_SOAPY_FN(SoapySDR_setLogLevel))

// What the library hands back must go back to it: these free its lists and
// texts and build argument sets without parsing.
#define VC_SOAPY_HELPERS(X)                                                                              \
    X(stringsClear, "SoapySDRStrings_clear", VC_SOAPY_FN(SoapySDRStrings_clear))                          \
    X(kwargsListClear, "SoapySDRKwargsList_clear", VC_SOAPY_FN(SoapySDRKwargsList_clear))                 \
    X(kwargsClear, "SoapySDRKwargs_clear", VC_SOAPY_FN(SoapySDRKwargs_clear))                             \
    X(kwargsSet, "SoapySDRKwargs_set", VC_SOAPY_FN(SoapySDRKwargs_set))                                   \
    X(argInfoListClear, "SoapySDRArgInfoList_clear", VC_SOAPY_FN(SoapySDRArgInfoList_clear))              \
    X(freeText, "SoapySDR_free", VC_SOAPY_FN(SoapySDR_free))

// Libraries before 0.8 set streams up the old way and describe no settings.
bool soapyAbiBefore08(const char* abi);

class SoapySdrApi {
public:
    static constexpr const char* defaultFileName = "libSoapySDR.so.0.8";
    static constexpr int entryCount = 60;

    // The process-wide table (created on first use, thread-safe, never destroyed).
    static SoapySdrApi& instance();

    // A table of its own over `fileName` (tests name a fake or a missing library).
    explicit SoapySdrApi(std::string fileName = defaultFileName) : loader_(std::move(fileName), "soapy") {}
    SoapySdrApi(const SoapySdrApi&) = delete;
    SoapySdrApi& operator=(const SoapySdrApi&) = delete;

    // Opens the library and resolves every entry, once; after a failure the next
    // call tries again. Logs "soapy loaded dll {}" or "soapy failed to load dll {}",
    // and "failed to load {}" for each entry the library lacks. True when loaded.
    bool load();
    bool loaded() const noexcept { return loader_.loaded(); }
    // Of the 60 entries, how many the library has (0 before a load).
    int resolvedEntries() const noexcept { return resolved_; }
    // The helpers every caller needs to give back what the library returns.
    bool hasHelpers() const noexcept;
    const std::string& fileName() const noexcept { return loader_.fileName(); }

    // Set once a module was loaded through the discovery filter, by any
    // controller: from then on an enumeration finds the modules loaded and loads
    // no others of its own accord.
    std::atomic<bool> moduleLoaded{false};

#define VC_SOAPY_MEMBER(member, symbol, type) type member = nullptr;
    VC_SOAPY_ENTRIES(VC_SOAPY_MEMBER)
    VC_SOAPY_HELPERS(VC_SOAPY_MEMBER)
#undef VC_SOAPY_MEMBER

private:
    runtimeTableLoader loader_;
    int resolved_ = 0;
};

} // namespace vc
