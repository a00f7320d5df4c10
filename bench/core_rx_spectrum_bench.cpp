// The receive chain's bar with display spectra on: 32 transceivers on one
// 2 MS/s receiver, each block through every transceiver's processRxChunk on
// one thread (what one pool worker does), every newSpectrum bound, one
// transceiver in the foreground and the rest in the background, as the front
// end runs them. Beside it the same run with the spectra unbound. "realtime"
// is seconds of signal per second; the bar is 1.
#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

#include "bench/support/bench_signals.h"
#include "bench/support/rx_bench_radio.h"
#include "core/radio/proxy_mod_demod.h"
#include "core/radio/radio.h"
#include "core/radio/vtrx.h"
#include "dsp/buffer/array_handle.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"

namespace {

using vc::buff;
using vc::complexf;

constexpr std::int64_t centre = 14000000;

using vc::bench::drain;
using vc::bench::noDevices;
using vc::bench::parkedPool;

std::uint64_t linesSeen = 0;
void onSpectrum(vc::arrayHandle* h, double, double, int)
{
    ++linesSeen;
    delete h;
}

void ReceiveChainWithSpectra(benchmark::State& state)
{
    const auto rate = static_cast<std::int32_t>(state.range(0));
    const auto count = static_cast<std::int32_t>(state.range(1));
    const bool spectra = state.range(2) != 0;
    vc::setAudioDefaultsSource(&noDevices);
    auto global = std::make_shared<vc::syncTask>(&parkedPool());
    auto radio = std::make_shared<vc::bench::BenchRadio>(std::make_shared<vc::syncTask>(&parkedPool()), centre, rate);
    radio->maxHwReceivers.requestSet(1);
    for (std::int32_t k = 0; k < count; ++k) radio->addVtrx(centre + 1000 + 37 * k, 0, 0);
    drain(radio);
    bool first = true;
    for (const auto& v : radio->vtrxs()) {
        v->setModulation(std::make_shared<vc::proxyModDemod>(global));
        v->start();
        if (spectra) v->newSpectrum.bind(&onSpectrum);
        v->foregroundDisplay.requestSet(first);
        first = false;
        drain(v);
    }
    drain(radio);
    const std::uint32_t n = vc::rxBlockSize(rate);
    const std::vector<complexf> x = vc::bench::noise(n);
    buff<complexf> b(n);
    for (std::uint32_t i = 0; i < n; ++i) b[i] = x[i] * 0.1f;
    linesSeen = 0;
    for (auto _ : state) {
        for (const auto& v : radio->vtrxs()) v->processRxChunk(b, centre, rate, {}, 0.0, 0);
        // The front end's render pump, which frees the lines.
        parkedPool().runRenderUpdates();
    }
    state.counters["realtime"] =
        benchmark::Counter(double(n) / rate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["lines_per_signal_s"] = double(linesSeen) / (double(state.iterations()) * n / rate);
    for (const auto& v : radio->vtrxs()) drain(v);
    parkedPool().runRenderUpdates();
    vc::setAudioDefaultsSource(nullptr);
}
BENCHMARK(ReceiveChainWithSpectra)
    ->ArgNames({"rate", "vtrxs", "spectra"})
    ->ArgsProduct({{2000000}, {1, 32}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
