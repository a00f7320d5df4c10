// A protocol-2 stream at 1536 kHz on four DDCs (about 25 800 datagrams a
// second) from the simulated board into an HpsdrNpRadio with one transceiver
// per receiver, for the seconds given by VC_HPSDR_STREAM_SECONDS (default 60).
// Reports the sequence errors and the process's CPU time over wall time. With
// VC_HPSDR2_SIM_ADDRESS set the board is an "hpsdr-sim --protocol 2" program
// already running there, and the share is the engine's alone; otherwise the
// board runs in this process and its thread is counted too.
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
    vc::sothreadPool pool{4};
    auto radio = std::make_shared<vc::HpsdrNpRadio>(std::make_shared<vc::syncTask>(&pool));
    radio->ipAddress.requestSet(external ? external : "127.0.0.79");
    radio->maxHwReceivers.requestSet(4);
    radio->disableVirtualReceivers.requestSet(true);
    for (auto _ : state) {
        vc::bench::onStrand(
            *radio,
            [&] {
                radio->SampleRate.requestSet(1536000);
                for (int k = 0; k < 4; ++k) radio->addVtrx(7000000 + 2000000 * k, 0, 0);
                radio->start();
            },
            "bench.start");
        vc::bench::measureStream(state, *radio, seconds, [&] { return radio->ddcDatagrams(); });
    }
    vc::bench::onStrand(*radio, [&] { radio->stop(); }, "bench.stop");
}
BENCHMARK(stream1536kFourDdcs)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
