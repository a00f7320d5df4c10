#pragma once
// Copies a file so that no reader ever finds it half-written: the bytes go to a
// temporary name beside the target, which is then linked to the target's name.
// A process that dies mid-copy leaves only the temporary behind. Any thread.
#include <string>

namespace vc::platform {

enum class copyResult {
    copied,
    existed, // another copier finished first; its file is kept
    failed,
};

// Copies `from` to `to` unless `to` exists; `error` gets the reason of a failure.
copyResult copyFileWhole(const std::string& from, const std::string& to, std::string* error);

} // namespace vc::platform
