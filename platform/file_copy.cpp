#include "platform/file_copy.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vc::platform {

namespace {

std::string temporaryBeside(const std::string& to)
{
    static std::atomic<unsigned> serial{0};
    return to + ".part." + std::to_string(::getpid()) + "." + std::to_string(serial.fetch_add(1));
}

void fail(std::string* error, const std::string& why)
{
    if (error != nullptr) *error = why;
}

} // namespace

copyResult copyFileWhole(const std::string& from, const std::string& to, std::string* error)
{
    const std::string part = temporaryBeside(to);
    std::error_code code;
    std::filesystem::copy_file(from, part, std::filesystem::copy_options::overwrite_existing, code);
    if (code) {
        std::filesystem::remove(part, code);
        fail(error, code.message());
        return copyResult::failed;
    }
    // link() gives the finished file its name only when the name is free, so
    // a copy another process made meanwhile is never replaced.
    copyResult result = copyResult::copied;
    if (::link(part.c_str(), to.c_str()) != 0) {
        const int why = errno;
        if (why == EEXIST) {
            result = copyResult::existed;
        } else {
            fail(error, std::strerror(why));
            result = copyResult::failed;
        }
    }
    std::filesystem::remove(part, code);
    return result;
}

} // namespace vc::platform
