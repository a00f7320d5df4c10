#include "platform/runtime_library.h"

#include <dlfcn.h>

namespace vc::platform {

runtimeLibrary& runtimeLibrary::operator=(runtimeLibrary&& other) noexcept
{
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

runtimeLibrary runtimeLibrary::open(const std::string& fileName, std::string* error)
{
    runtimeLibrary library;
    // RTLD_LOCAL keeps the library's names out of the lookups of libraries
    // loaded later; its own modules link it by name and find it all the same.
    dlerror();
    library.handle_ = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library.handle_ == nullptr && error != nullptr) {
        const char* why = dlerror();
        *error = why != nullptr ? why : "unknown loader error";
    }
    return library;
}

void* runtimeLibrary::symbol(const char* name) const noexcept
{
    if (handle_ == nullptr || name == nullptr) return nullptr;
    return dlsym(handle_, name);
}

void runtimeLibrary::close() noexcept
{
    if (handle_ == nullptr) return;
    dlclose(handle_);
    handle_ = nullptr;
}

void* loadDllFunction(const runtimeLibrary& library, const char* name, spdlog::logger& log)
{
    void* address = library.symbol(name);
    if (address == nullptr) log.info("failed to load {}", name != nullptr ? name : "");
    return address;
}

} // namespace vc::platform
