#include "frame/runtime/dump_file.h"

#include <cstdio>
#include <mutex>

namespace vc {

namespace {

// A second `init` may rename the file while a worker writes a record.
std::mutex& pathLock()
{
    static std::mutex lock;
    return lock;
}

std::string& pathValue()
{
    static std::string* path = new std::string("dump.txt"); // outlives every worker at exit
    return *path;
}

} // namespace

void setDumpPath(std::string path)
{
    std::lock_guard guard(pathLock());
    pathValue() = std::move(path);
}

std::string dumpPath()
{
    std::lock_guard guard(pathLock());
    return pathValue();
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
