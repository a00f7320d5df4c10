/*
 * Defines three libjack functions under their own names, so that callers bind here first, and
 * passes calls on to the next definition that dlsym finds. Each open attempt is listed under a
 * mutex before the gate is looked at, so refused clients count too. The gate flag and the ring
 * buffer balance are atomics and need no lock.
 */
#include "jack_client_gate.h"

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

namespace vc::test::jackGate {
namespace {

std::atomic<bool> closed{false};
std::atomic<int> ringBuffers{0};
std::mutex namesLock;
std::vector<std::string> names;

template <class Fn>
Fn next(const char* symbol)
{
    // RTLD_NEXT searches the objects after this one; a plain lookup could find the wrapper itself
    // and recurse without end.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, symbol));
}

} // namespace

void shut(bool shut) { closed.store(shut); }

int attempts(std::string_view prefix)
{
    std::lock_guard guard(namesLock);
    int n = 0;
    for (const auto& name : names)
        if (std::string_view(name).starts_with(prefix)) ++n;
    return n;
}

int liveRingBuffers() { return ringBuffers.load(); }

} // namespace vc::test::jackGate

using namespace vc::test::jackGate;

// The build hides symbols by default; these must be seen by the libraries that call them.
#define VC_GATE extern "C" __attribute__((visibility("default")))

VC_GATE jack_client_t* jack_client_open(const char* name, jack_options_t options, jack_status_t* status, ...)
{
    {
        std::lock_guard guard(namesLock);
        names.emplace_back(name != nullptr ? name : "");
    }
    if (closed.load()) {
        if (status != nullptr) *status = static_cast<jack_status_t>(JackFailure | JackServerFailed);
        return nullptr;
    }
    using openFn = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
    static const auto real = next<openFn>("jack_client_open");
    // The server name is passed only when JackServerName is set; reading it without that bit would
    // be undefined.
    if ((options & JackServerName) == 0) return real(name, options, status);
    va_list rest;
    va_start(rest, status);
    const char* server = va_arg(rest, const char*);
    va_end(rest);
    return real(name, options, status, server);
}

VC_GATE jack_ringbuffer_t* jack_ringbuffer_create(size_t bytes)
{
    static const auto real = next<jack_ringbuffer_t* (*)(size_t)>("jack_ringbuffer_create");
    jack_ringbuffer_t* made = real(bytes);
    if (made != nullptr) ringBuffers.fetch_add(1);
    return made;
}

VC_GATE void jack_ringbuffer_free(jack_ringbuffer_t* buffer)
{
    static const auto real = next<void (*)(jack_ringbuffer_t*)>("jack_ringbuffer_free");
    // Null is not counted, since creation adds only buffers it really got.
    if (buffer != nullptr) ringBuffers.fetch_sub(1);
    real(buffer);
}
