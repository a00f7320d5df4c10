#include "frame/runtime/dump_file.h"

#include <cstdio>
#include <mutex>

namespace vc {

namespace {

// The lock: a second `init` may rename the file while a worker writes a record.
struct dumpPathValue {
    std::mutex lock;
    std::string path = "dump.txt";
};

// Never destroyed: workers may still write a record while exit() tears the
// static objects down.
dumpPathValue& current()
{
    static auto& value = *new dumpPathValue;
    return value;
}

} // namespace

void setDumpPath(std::string path)
{
    auto& c = current();
    std::lock_guard guard(c.lock);
    c.path = std::move(path);
}

std::string dumpPath()
{
    auto& c = current();
    std::lock_guard guard(c.lock);
    return c.path;
}

void writeDump(const char* tag, const char* text) noexcept
{
    try {
        const std::string path = dumpPath();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return;
        std::fprintf(file, "%s %s", tag != nullptr ? tag : "", text != nullptr ? text : "");
        std::fclose(file);
    } catch (...) {
        // A record that cannot be written is lost; the caller is already handling a failure.
    }
}

} // namespace vc
