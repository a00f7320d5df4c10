/*
 * Checks and prepares what is needed to launch an external driver: the key, the program path, the
 * argument list and the settings pieces. The functions keep no state and report problems through
 * their return values.
 */
#include "radios/extdriver/driver_launch.h"

#include "platform/child_process.h"

namespace vc {

bool validDriverKey(const std::string& key) noexcept
{
    if (key.empty() || key.size() > extDriverKeyMaxLength) return false;
    for (const char c : key) {
        // Spelled-out ranges keep the test independent of the locale, unlike isalnum.
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-';
        if (!plain) return false;
    }
    return true;
}

std::string driverExeProblem(const std::string& exe)
{
    if (exe.empty() || exe.front() != '/') return "not an absolute path";
    if (!platform::isExecutableFile(exe)) return "not an executable file";
    return {};
}

std::vector<std::string> driverArguments(const std::string& exe, const std::string& key) { return {exe, "Run", key}; }

std::vector<std::string> splitDeviceSettings(const std::string& settings)
{
    std::vector<std::string> pieces;
    if (settings.empty()) return pieces;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = settings.find(',', from);
        // Empty pieces are kept, so each piece's position survives: "a,,b" gives "a", "" and "b",
        // and "a," gives "a" and "".
        pieces.push_back(settings.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) return pieces;
        from = comma + 1;
    }
}

} // namespace vc
