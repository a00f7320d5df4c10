#pragma once
// Waits, as a front end would, for something the pool's workers bring about:
// drains both notice queues between looks, and gives up after two minutes.
#include <chrono>
#include <thread>

#include "frame/runtime/thread_pool.h"

namespace vc::test {

template <class Pred>
bool waitFor(sothreadPool& pool, Pred done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        pool.runUpdates();
        pool.runRenderUpdates();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace vc::test
