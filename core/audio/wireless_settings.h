#pragma once
// The settings folder the front end names (where the SDRplay radios keep their
// copies of the vendor library). The text comes from outside the engine, and
// folders are created under it, so it is checked before it is used: only an
// absolute path is taken, and a folder made below it may not climb out of it.
#include <filesystem>
#include <optional>
#include <string_view>

namespace vc {

// True for "" (no folder) and for an absolute path holding no NUL.
bool acceptableSettingsFolder(std::string_view text);

// Creates `folder`/`relative` with any missing parents and returns it. None,
// with an error logged, when `folder` is empty or not acceptable, when
// `relative` is empty, absolute or holds a ".." part or a NUL, or when the
// folder cannot be made.
std::optional<std::filesystem::path> makeSettingsSubfolder(std::string_view folder, std::string_view relative);

} // namespace vc
