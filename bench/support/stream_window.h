#pragma once
// The measuring half of the network-radio stream benchmarks: work handed to
// the radio's strand and waited for, and one window of streaming turned into
// counters (datagrams per second of wall time, sequence errors, the process's
// CPU time over wall time, receivers).
#include <chrono>
#include <ctime>
#include <future>
#include <thread>

#include <benchmark/benchmark.h>

#include "frame/objects/set_item.h"

namespace vc::bench {

// Runs `body` on `radio`'s strand, as a front end's request would, and waits for it.
template <class RadioT, class Body>
void onStrand(RadioT& radio, Body body, const char* name)
{
    std::promise<void> done;
    radio.queueSeq(vc::setItem(
        [&] {
            body();
            done.set_value();
        },
        name));
    done.get_future().wait();
}

// Lets the radio stream for `seconds` and reports what `datagrams()` counted meanwhile.
template <class RadioT, class Count>
void measureStream(benchmark::State& state, RadioT& radio, double seconds, Count datagrams)
{
    const auto before = datagrams();
    const std::clock_t cpu0 = std::clock();
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    state.counters["datagrams/s"] = static_cast<double>(datagrams() - before) / wall;
    state.counters["seq errors"] = radio.ep6SeqErrors.get();
    state.counters["cpu share %"] = 100.0 * cpu / wall;
    state.counters["receivers"] = static_cast<double>(radio.receivers.size());
}

} // namespace vc::bench
