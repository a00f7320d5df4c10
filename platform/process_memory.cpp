/*
 * Finds the anonymous resident size in the kernel's status text for this process and converts it
 * to bytes.
 */
#include "platform/process_memory.h"

#include <cstdio>
#include <cstring>

namespace vc::platform {

std::size_t residentAnonymousBytes() noexcept
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    std::size_t kib = 0;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "RssAnon:", 8) != 0) continue;
        unsigned long value = 0;
        if (std::sscanf(line + 8, "%lu", &value) == 1) kib = value;
        break;
    }
    std::fclose(status);
    // The kernel reports units of 1024 bytes: 2048 becomes 2097152. A missing or unparsable line
    // leaves 0.
    return kib * 1024;
}

} // namespace vc::platform
