#pragma once
// What the receive-chain benchmarks share: a radio with one receiver at a
// given centre and rate, strands the benchmark runs itself, and no sound devices.
#include <functional>
#include <memory>
#include <thread>

#include "core/radio/radio.h"
#include "core/radio/vtrx.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"

namespace vc::bench {

class BenchRadio : public Radio {
public:
    BenchRadio(std::shared_ptr<syncTask> strand, std::int64_t centre, std::int32_t rate) : Radio(std::move(strand))
    {
        if (hwReceiver* r = receivers.append(centre)) r->sampleRate = rate;
    }
};

// Strands the benchmark drives itself: the pool's workers never run.
inline sothreadPool& parkedPool()
{
    static auto* p = new sothreadPool(1, [](std::function<void()>) { return std::thread([] {}); });
    return *p;
}

// Runs what is queued on `o`'s strand, on this thread.
inline void drain(const std::shared_ptr<asyncObject>& o)
{
    while (o->strand()->isScheduled()) o->strand()->processSeqQueue(o);
}

inline audioDeviceDefaults noDevices() { return {0, 0}; }

} // namespace vc::bench
