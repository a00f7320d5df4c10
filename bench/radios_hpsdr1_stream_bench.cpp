// A protocol-1 stream at 384 kHz with four receivers (about 10 000 datagrams a
// second) from the simulated board into an HpsdrRadio with one transceiver per
// receiver, for the seconds given by VC_HPSDR_STREAM_SECONDS (default 60).
// Reports the sequence errors and the process's CPU time over wall time. With
// VC_HPSDR_SIM_ADDRESS set the board is an hpsdr-sim program already running
// there, and the share is the engine's alone; otherwise the board runs in this
// process and its thread is counted too.
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "bench/support/stream_window.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "radios/hpsdr1/hpsdr_radio.h"
#include "tools/hpsdr-sim/hpsdr_sim.h"

namespace {

vc::audioDeviceDefaults noDevices() { return {0, 0}; }

void stream384kFourReceivers(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::off);
    vc::setAudioDefaultsSource(&noDevices);
    const char* external = std::getenv("VC_HPSDR_SIM_ADDRESS");
    const char* secondsText = std::getenv("VC_HPSDR_STREAM_SECONDS");
    const double seconds = secondsText ? std::atof(secondsText) : 60.0;
    std::unique_ptr<vc::HpsdrSim> sim;
    if (!external) sim = std::make_unique<vc::HpsdrSim>("127.0.0.78");
    vc::sothreadPool pool{4};
    auto radio = std::make_shared<vc::HpsdrRadio>(std::make_shared<vc::syncTask>(&pool));
    radio->ipAddress.requestSet(external ? external : "127.0.0.78");
    radio->maxHwReceivers.requestSet(4);
    radio->disableVirtualReceivers.requestSet(true);
    radio->stopToAddReceiver.requestSet(false);
    radio->SampleRate.requestSet(384000);
    for (auto _ : state) {
        vc::bench::onStrand(
            *radio,
            [&] {
                for (int k = 0; k < 4; ++k) radio->addVtrx(7000000 + 50000 * k, 0, 0);
                radio->start();
            },
            "bench.start");
        vc::bench::measureStream(state, *radio, seconds, [&] { return radio->iqDatagrams(); });
    }
    vc::bench::onStrand(*radio, [&] { radio->stop(); }, "bench.stop");
}
BENCHMARK(stream384kFourReceivers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
