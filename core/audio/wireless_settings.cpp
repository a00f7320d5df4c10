/*
 * Checks the settings folder text and creates folders below it. The subfolder function applies the
 * folder check first, then vets the relative part, and touches the disk only when both pass.
 */
#include "core/audio/wireless_settings.h"

#include "frame/runtime/engine_log.h"

#include <system_error>

namespace vc {

namespace {

bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

} // namespace

bool acceptableSettingsFolder(std::string_view text)
{
    if (text.empty()) return true;
    if (holdsNul(text)) return false;
    return std::filesystem::path(text).is_absolute();
}

std::optional<std::filesystem::path> makeSettingsSubfolder(std::string_view folder, std::string_view relative)
{
    // The check accepts an empty text as "no folder", so emptiness is tested separately here.
    if (folder.empty() || !acceptableSettingsFolder(folder)) {
        engineLog().error("settings folder {} unusable", folder);
        return std::nullopt;
    }
    const std::filesystem::path below(relative);
    bool climbs = false;
    for (const auto& part : below)
        if (part == "..") climbs = true;
    // Joining an absolute right-hand path would discard the folder. Parts are compared whole:
    // "a..b" passes, "a/../b" is refused.
    if (relative.empty() || holdsNul(relative) || below.is_absolute() || below.has_root_name() || climbs) {
        engineLog().error("settings subfolder {} refused", relative);
        return std::nullopt;
    }
    std::filesystem::path made = std::filesystem::path(folder) / below;
    std::error_code error;
    std::filesystem::create_directories(made, error);
    // An existing folder is no error, so is_directory decides.
    if (error || !std::filesystem::is_directory(made, error)) {
        engineLog().error("settings folder create {} {}", made.string(), error.message());
        return std::nullopt;
    }
    return made;
}

} // namespace vc
