#pragma once
// What the front end names for an external driver, checked before anything is
// made: the program must be an absolute path to an executable file, and the
// key, which names the shared memory and the queues, a short plain word
// ([A-Za-z0-9_-], 1 to 64 characters), so that it can neither leave /dev/shm
// nor mean anything to a program that parses its command line.
#include <string>
#include <vector>

namespace vc {

inline constexpr std::size_t extDriverKeyMaxLength = 64;

bool validDriverKey(const std::string& key) noexcept;
// Empty when `exe` may be started; else why not.
std::string driverExeProblem(const std::string& exe);
// The driver's argv: exactly {exe, "Run", key}.
std::vector<std::string> driverArguments(const std::string& exe, const std::string& key);

// Splits the settings text at commas into the pieces sent to the driver, in
// order; an empty text has none.
std::vector<std::string> splitDeviceSettings(const std::string& settings);

} // namespace vc
