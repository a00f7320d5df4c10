// A protocol-2 stream at 1536 kHz on four DDCs (about 25 800 datagrams a
// second) from the simulated board into an HpsdrNpRadio with one transceiver
// per receiver, for the seconds given by VC_HPSDR_STREAM_SECONDS (default 60).
// Reports the sequence errors and the process's CPU time over wall time. With
// VC_HPSDR2_SIM_ADDRESS set the board is an "hpsdr-sim --protocol 2" program
// already running there, and the share is the engine's alone; otherwise the
// board runs in this process and its thread is counted too.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "frame/objects/set_item.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "radios/hpsdr2/hpsdr_np_radio.h"
#include "tools/hpsdr-sim/hpsdr_p2_sim.h"

namespace {

vc::audioDeviceDefaults noDevices() { return {0, 0}; }

void stream1536kFourDdcs(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::off);
    vc::setAudioDefaultsSource(&noDevices);
    const char* external = std::getenv("VC_HPSDR2_SIM_ADDRESS");
    const char* secondsText = std::getenv("VC_HPSDR_STREAM_SECONDS");
    const double seconds = secondsText ? std::atof(secondsText) : 60.0;
    std::unique_ptr<vc::HpsdrP2Sim> sim;
    if (!external) {
        sim = std::make_unique<vc::HpsdrP2Sim>("127.0.0.79");
        sim->addTone({7010000.0, 0.1});
        sim->setNoise(1e-3);
    }
    vc::sothreadPool pool{4, [](std::function<void()> body) { return std::thread(std::move(body)); }};
    auto radio = std::make_shared<vc::HpsdrNpRadio>(std::make_shared<vc::syncTask>(&pool));
    radio->ipAddress.requestSet(external ? external : "127.0.0.79");
    radio->maxHwReceivers.requestSet(4);
    radio->disableVirtualReceivers.requestSet(true);
    for (auto _ : state) {
        std::promise<void> started;
        radio->queueSeq(vc::setItem(
            [&] {
                radio->SampleRate.requestSet(1536000);
                for (int k = 0; k < 4; ++k) radio->addVtrx(7000000 + 2000000 * k, 0, 0);
                radio->start();
                started.set_value();
            },
            "bench.start"));
        started.get_future().wait();
        const std::uint64_t before = radio->ddcDatagrams();
        const std::clock_t cpu0 = std::clock();
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        state.counters["datagrams/s"] = static_cast<double>(radio->ddcDatagrams() - before) / wall;
        state.counters["seq errors"] = radio->ep6SeqErrors.get();
        state.counters["cpu share %"] = 100.0 * cpu / wall;
        state.counters["receivers"] = static_cast<double>(radio->receivers.size());
    }
    std::promise<void> stopped;
    radio->queueSeq(vc::setItem(
        [&] {
            radio->stop();
            stopped.set_value();
        },
        "bench.stop"));
    stopped.get_future().wait();
}
BENCHMARK(stream1536kFourDdcs)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
