#pragma once
// Drives the C interface as a front end does, for tests that call the real
// exports: one `init` per test executable, pumping, and a barrier built on Ping.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "capi/c_interface.h"

namespace vc::test {

// `init` once, logging to a file named after the test executable.
inline void initEngineOnce(const std::string& name)
{
    static const bool done = [&] {
        const std::string log = ::testing::TempDir() + "vc-" + name + ".log";
        std::remove(log.c_str());
        init(log.c_str(), 1);
        return true;
    }();
    (void)done;
}

// Pumps the update queue until `done` holds or the limit passes.
template <class Pred>
bool pumpUntil(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        getUpdates();
    }
    return true;
}

inline std::atomic<int> lastEcho{-1};
inline void recordEcho(int32_t value) { lastEcho.store(value); }

// Pings the object and pumps until its echo: every request queued on its strand
// before has run, and the notices those requests queued have been delivered.
// It rebinds the object's Echo.
inline bool settle(objectHandle* handle)
{
    static int next = 1000;
    const int token = ++next;
    asyncObject_bindEcho(handle, recordEcho);
    asyncObject_Ping(handle, token);
    return pumpUntil([&] { return lastEcho.load() == token; });
}

} // namespace vc::test
