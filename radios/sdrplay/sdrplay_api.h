#pragma once
// One holder's SDRplay API: the library opened at run time and its 19 entries.
// Every owner (the controller and each radio) has a holder of its own. The
// library keeps its device state in its globals, so the first load in the
// process takes the installed file and every later load a numbered copy of it
// ("<settings>/sdrplay/verx86_<version>/sdrplay_api_i<N>.so"): a file at
// another path is another instance of the library with globals of its own.
//
// Threads. load() may run on several threads at once (radios build on the
// front end's thread, the controller discovers on the global strand); loads
// after the first wait until the first has fixed the install path and the copy
// folder. A loaded holder is used only by its owner afterwards.
#include <cstdint>
#include <string>

#include "platform/runtime_library.h"
#include "radios/sdrplay/api.h"

namespace vc {

#define VC_SDRPLAY_ENTRIES(X)                                                                          \
    X(Open, "sdrplay_api_Open")                                                                        \
    X(Close, "sdrplay_api_Close")                                                                      \
    X(ApiVersion, "sdrplay_api_ApiVersion")                                                            \
    X(LockDeviceApi, "sdrplay_api_LockDeviceApi")                                                      \
    X(UnlockDeviceApi, "sdrplay_api_UnlockDeviceApi")                                                  \
    X(GetDevices, "sdrplay_api_GetDevices")                                                            \
    X(SelectDevice, "sdrplay_api_SelectDevice")                                                        \
    X(ReleaseDevice, "sdrplay_api_ReleaseDevice")                                                      \
    X(GetErrorString, "sdrplay_api_GetErrorString")                                                    \
    X(GetLastError, "sdrplay_api_GetLastError")                                                        \
    X(DisableHeartbeat, "sdrplay_api_DisableHeartbeat")                                                \
    X(DebugEnable, "sdrplay_api_DebugEnable")                                                          \
    X(GetDeviceParams, "sdrplay_api_GetDeviceParams")                                                  \
    X(Init, "sdrplay_api_Init")                                                                        \
    X(Uninit, "sdrplay_api_Uninit")                                                                    \
    X(Update, "sdrplay_api_Update")                                                                    \
    X(SwapRspDuoActiveTuner, "sdrplay_api_SwapRspDuoActiveTuner")                                      \
    X(SwapRspDuoDualTunerModeSampleRate, "sdrplay_api_SwapRspDuoDualTunerModeSampleRate")              \
    X(SwapRspDuoMode, "sdrplay_api_SwapRspDuoMode")

class SdrplayApi {
public:
    static constexpr int entryCount = 19;

    SdrplayApi() = default;
    ~SdrplayApi() = default;
    SdrplayApi(const SdrplayApi&) = delete;
    SdrplayApi& operator=(const SdrplayApi&) = delete;

    // Empties the holder without closing anything (owners call it first).
    void clear() noexcept;
    // Draws the next load number and loads; success shows as loaded(). Logs
    // every failure and throws nothing.
    void load();
    // Loaded: writes "closing sdrplay\r\n" to stdout, calls sdrplay_api_Close
    // and unloads the library. The owner's destructor calls it.
    void close();

    bool loaded() const noexcept { return static_cast<bool>(module_); }
    // Text for an API result code, never null.
    const char* errorText(sdrplay_api_ErrT code) const noexcept;
    // Another export of the loaded library (the test library's control block).
    void* symbol(const char* name) const noexcept { return module_.symbol(name); }

#define VC_SDRPLAY_MEMBER(entry, name) sdrplay_api_##entry##_t entry = nullptr;
    VC_SDRPLAY_ENTRIES(VC_SDRPLAY_MEMBER)
#undef VC_SDRPLAY_MEMBER

private:
    void loadNumbered(int number);
    bool openLibrary(const std::string& path);
    void learnCopyFolder();
    void unload() noexcept;

    platform::runtimeLibrary module_;
};

static_assert(sizeof(SdrplayApi) == 20 * sizeof(void*), "the module, then the 19 entries");

// The version part of the copy folder: the C "%f" text of the version with any
// decimal comma made a point, cut to four characters ("3.150000" gives "3.15").
std::string sdrplayVersionText(std::string formatted);

// Process-wide, for diagnostics and tests: loads drawn so far, the installed
// library's path and the copy folder (both empty until the first load set them).
int sdrplayLoadsDrawn() noexcept;
std::string sdrplayInstallPath();
std::string sdrplayCopyFolder();

} // namespace vc
