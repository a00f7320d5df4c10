#pragma once
// A shared library opened while the engine runs, by its Linux file name
// ("libSoapySDR.so.0.8"), so that a machine without a device library still runs
// every radio that does not need it. The name goes to the dynamic loader as it
// is: its own search (LD_LIBRARY_PATH, the loader cache, the system folders)
// finds it, the engine adds no folders; a name with a "/" opens that file.
//
// Ownership: the object owns one reference of the loader's; destroying it or
// calling close() drops that reference, and the library is unmapped once the
// last one goes. Tables that engine threads keep calling through until the
// process ends are never closed. Any thread; one object is not shared between
// threads without the owner's lock.
#include <string>

#include <spdlog/logger.h>

namespace vc::platform {

class runtimeLibrary {
public:
    runtimeLibrary() = default;
    ~runtimeLibrary() { close(); }
    runtimeLibrary(runtimeLibrary&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    runtimeLibrary& operator=(runtimeLibrary&& other) noexcept;
    runtimeLibrary(const runtimeLibrary&) = delete;
    runtimeLibrary& operator=(const runtimeLibrary&) = delete;

    // An empty object when the loader cannot open `fileName`; `error`, when
    // given, then holds the loader's reason.
    static runtimeLibrary open(const std::string& fileName, std::string* error = nullptr);

    explicit operator bool() const noexcept { return handle_ != nullptr; }
    // The address the library exports under `name`, null when it has none (or
    // the object is empty).
    void* symbol(const char* name) const noexcept;
    void close() noexcept;

private:
    void* handle_ = nullptr;
};

// The address of `name` in `library`; a missing one is logged as info
// "failed to load {name}" through `log` and gives null, so the caller can go on
// without the entry or refuse what needs it.
void* loadDllFunction(const runtimeLibrary& library, const char* name, spdlog::logger& log);

} // namespace vc::platform
