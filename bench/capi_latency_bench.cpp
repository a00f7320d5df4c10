// What a front end feels of the request path on an otherwise idle engine:
// - how long a request export holds the front end's thread, over 10^5 requests
//   sent one after another (a slider dragged by the user), each to a strand that
//   has gone idle: the front end pumps getUpdates until the previous request
//   has come back;
// - how long each request takes to come back as a callback in getUpdates
//   (Ping on the object's strand, Echo through the update queue), with every
//   echo checked to arrive once and in order;
// - the engine's CPU use once the requests stop (any polling must end).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "velkocore.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int requests = 100000;
std::vector<Clock::time_point> sent(requests);
std::vector<Clock::time_point> echoed(requests);
int nextEcho = 0;
int disordered = 0;

void onEcho(int32_t value)
{
    echoed[value] = Clock::now();
    if (value != nextEcho) ++disordered;
    nextEcho = value + 1;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void RequestLatencyIdleEngine(benchmark::State& state)
{
    static bool up = false;
    if (!up) init("/tmp/vc-capi-latency-bench.log", 0);
    up = true;
    objectHandle* object = calibLine_create();
    asyncObject_bindEcho(object, onEcho);
    std::vector<double> exportNs(requests);
    std::vector<double> roundTripUs(requests);
    for (auto _ : state) {
        nextEcho = 0;
        disordered = 0;
        for (int i = 0; i < requests; ++i) {
            sent[i] = Clock::now();
            asyncObject_Ping(object, i);
            exportNs[i] = std::chrono::duration<double, std::nano>(Clock::now() - sent[i]).count();
            while (nextEcho <= i && Clock::now() - sent[i] < std::chrono::seconds(1)) getUpdates();
        }
        if (nextEcho != requests) state.SkipWithError("an echo was lost");
        for (int i = 0; i < requests; ++i)
            roundTripUs[i] = std::chrono::duration<double, std::micro>(echoed[i] - sent[i]).count();
    }
    state.counters["echoes_out_of_order"] = disordered;
    state.counters["export_p50_ns"] = percentile(exportNs, 0.5);
    state.counters["export_p99_ns"] = percentile(exportNs, 0.99);
    state.counters["callback_p50_us"] = percentile(roundTripUs, 0.5);
    state.counters["callback_p99_us"] = percentile(roundTripUs, 0.99);

    // Idle: whatever the pool still does after the last request, over the given seconds.
    const double idleSeconds = static_cast<double>(state.range(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double before = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
    state.counters["idle_cpu_percent"] = 100.0 * (cpuSeconds() - before) / idleSeconds;
    calibLine_release(object);
}
BENCHMARK(RequestLatencyIdleEngine)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
