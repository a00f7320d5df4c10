#pragma once
// Where the SDRplay API library is installed on this host. The vendor installs
// it below /usr/local/lib; the setting VC_SDRPLAY_API_DIR (an environment
// variable) names another folder. Any thread.
#include <optional>
#include <string>

namespace vc::platform {

inline constexpr const char* sdrplayLibraryName = "libsdrplay_api.so.3";
inline constexpr const char* sdrplayDefaultFolder = "/usr/local/lib";

// The install folder, or nothing when the setting is empty or names no
// folder: the API is then not installed.
std::optional<std::string> sdrplayInstallFolder();

// The file name of the per-holder copy number `n` ("sdrplay_api_i2.so").
std::string sdrplayCopyName(int n);

} // namespace vc::platform
