/*
 * Looks up the SDRplay folder afresh on every call and builds the names of library copies.
 */
#include "platform/sdrplay_install.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vc::platform {

std::optional<std::string> sdrplayInstallFolder()
{
    const char* setting = std::getenv("VC_SDRPLAY_API_DIR");
    const std::string folder = setting != nullptr ? std::string(setting) : std::string(sdrplayDefaultFolder);
    if (folder.empty()) return std::nullopt;
    std::error_code error;
    // The error_code overload returns false instead of throwing, so an unreadable path counts as
    // not installed.
    if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
    return folder;
}

std::string sdrplayCopyName(int n) { return "sdrplay_api_i" + std::to_string(n) + ".so"; }

} // namespace vc::platform
