// The receive chain's cost: 1, 8 or 32 transceivers on one receiver at 48 kHz,
// 192 kHz and 2 MS/s, each block through every transceiver's processRxChunk on
// one thread (what one pool worker does), as a real-time factor ("realtime": seconds
// of signal per second). Beside it, liquid-dsp doing the same signal work per
// transceiver: nco_crcf_mix_block_down, msresamp_crcf to 48 kHz and fftfilt_cccf
// with 1536 taps (its block of 2048 is the shortest it takes for that kernel).
// The engine's figure also holds the meters, the mode, the gain stage and the
// output stream write, which the peer leaves out.
#include <complex>
#include <liquid/liquid.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "bench/support/bench_signals.h"
#include "bench/support/rx_bench_radio.h"
#include "core/radio/proxy_mod_demod.h"
#include "core/radio/radio.h"
#include "core/radio/vtrx.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"

namespace {

using vc::buff;
using vc::complexf;

constexpr std::int64_t centre = 14000000;

using vc::bench::drain;
using vc::bench::noDevices;
using vc::bench::parkedPool;

buff<complexf> block(std::int32_t rate)
{
    const std::uint32_t n = vc::rxBlockSize(rate);
    const std::vector<complexf> x = vc::bench::noise(n);
    buff<complexf> b(n);
    for (std::uint32_t i = 0; i < n; ++i) b[i] = x[i] * 0.1f;
    return b;
}

// Reports seconds of signal per second of run time. The library multiplies the value by the
// iteration count and divides by elapsed time, so a 480-sample block at 48000 (0.01 s) handled in
// 1 ms gives 10. One iteration passes the block through the whole set of transceivers, so the
// factor is for the set and not for one of them. The cast to double matters: an integer division
// would give 0 for a block shorter than a second.
void realtime(benchmark::State& state, std::uint32_t samples, std::int32_t rate)
{
    state.counters["realtime"] = benchmark::Counter(double(samples) / rate, benchmark::Counter::kIsIterationInvariantRate);
}

void ReceiveChain(benchmark::State& state)
{
    const auto rate = static_cast<std::int32_t>(state.range(0));
    const auto count = static_cast<std::int32_t>(state.range(1));
    vc::setAudioDefaultsSource(&noDevices);
    auto global = std::make_shared<vc::syncTask>(&parkedPool());
    auto radio = std::make_shared<vc::bench::BenchRadio>(std::make_shared<vc::syncTask>(&parkedPool()), centre, rate);
    radio->maxHwReceivers.requestSet(1);
    // The offsets run from 1000 Hz to 2147 Hz (k = 31), inside half the lowest rate, and are the
    // same ones the liquid-dsp chains use.
    for (std::int32_t k = 0; k < count; ++k) radio->addVtrx(centre + 1000 + 37 * k, 0, 0);
    drain(radio);
    for (const auto& v : radio->vtrxs()) {
        v->setModulation(std::make_shared<vc::proxyModDemod>(global));
        v->start();
        drain(v);
    }
    drain(radio);
    // Built once before the timed loop, so generating the noise is not measured; each iteration
    // reads the same samples.
    const buff<complexf> b = block(rate);
    for (auto _ : state) {
        for (const auto& v : radio->vtrxs()) v->processRxChunk(b, centre, rate, {}, 0.0, 0);
    }
    realtime(state, b.size(), rate);
    for (const auto& v : radio->vtrxs()) drain(v);
    vc::setAudioDefaultsSource(nullptr);
}
BENCHMARK(ReceiveChain)->ArgsProduct({{48000, 192000, 2000000}, {1, 8, 32}})->Unit(benchmark::kMicrosecond);

// One transceiver's worth of liquid-dsp work. It owns three C handles and carries oscillator
// phase, filter history and unfiltered samples from one block to the next, so each simulated
// transceiver needs its own instance.
class LiquidChain {
public:
    LiquidChain(std::int32_t rate, double offset)
        : nco_(nco_crcf_create(LIQUID_NCO)), resampler_(msresamp_crcf_create(48000.0f / rate, 80.0f))
    {
        // Radians per input sample: an offset of 1000 Hz at 48000 gives about 0.131.
        nco_crcf_set_frequency(nco_, static_cast<float>(2.0 * std::numbers::pi * offset / rate));
        std::vector<complexf> taps(1536);
        for (std::size_t i = 0; i < taps.size(); ++i) {
            // The centre of 1536 taps, (1536 - 1) / 2, lies between two taps, so t is never closer
            // to zero than 0.5 and the division below is defined.
            const double t = double(i) - 767.5;
            const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / taps.size());
            // A windowed sinc of total width 0.125 of the sample rate: at 48 kHz it passes about
            // -3 to +3 kHz with a gain near one.
            taps[i] = complexf(static_cast<float>(window * 0.125 * std::sin(std::numbers::pi * t * 0.125) /
                                                  (std::numbers::pi * t * 0.125)),
                               0.0f);
        }
        filter_ = fftfilt_cccf_create(taps.data(), static_cast<unsigned>(taps.size()), filterBlock);
    }
    ~LiquidChain()
    {
        fftfilt_cccf_destroy(filter_);
        msresamp_crcf_destroy(resampler_);
        nco_crcf_destroy(nco_);
    }
    // A copy would destroy the same handles twice.
    LiquidChain(const LiquidChain&) = delete;
    LiquidChain& operator=(const LiquidChain&) = delete;

    void process(const buff<complexf>& in)
    {
        mixed_.resize(in.size());
        nco_crcf_mix_block_down(nco_, in.data(), mixed_.data(), in.size());
        // Room for more than the resampler can return, as its ratio is at most 1 at the rates used
        // here; produced tells how many samples are valid.
        resampled_.resize(2 * in.size() + 64);
        unsigned produced = 0;
        msresamp_crcf_execute(resampler_, mixed_.data(), in.size(), resampled_.data(), &produced);
        pending_.insert(pending_.end(), resampled_.begin(), resampled_.begin() + produced);
        // The filter takes exactly 2048 samples a call, whatever the resampler yields. If blocks
        // gave 1000 each, the first two calls would only collect, and the third would filter once
        // and keep 952.
        while (pending_.size() >= filterBlock) {
            fftfilt_cccf_execute(filter_, pending_.data(), filtered_.data());
            pending_.erase(pending_.begin(), pending_.begin() + filterBlock);
        }
        benchmark::DoNotOptimize(filtered_.data());
    }

private:
    static constexpr unsigned filterBlock = 2048;
    nco_crcf nco_;
    msresamp_crcf resampler_;
    fftfilt_cccf filter_ = nullptr;
    std::vector<complexf> mixed_;
    std::vector<complexf> resampled_;
    std::vector<complexf> pending_;
    std::vector<complexf> filtered_ = std::vector<complexf>(filterBlock);
};

void LiquidReceiveChain(benchmark::State& state)
{
    const auto rate = static_cast<std::int32_t>(state.range(0));
    const auto count = static_cast<std::int32_t>(state.range(1));
    std::vector<std::unique_ptr<LiquidChain>> chains;
    // Held by pointer because the deleted copy leaves the class without a move, which a growing
    // vector would need.
    for (std::int32_t k = 0; k < count; ++k) chains.push_back(std::make_unique<LiquidChain>(rate, 1000.0 + 37 * k));
    const buff<complexf> b = block(rate);
    for (auto _ : state) {
        for (auto& c : chains) c->process(b);
    }
    realtime(state, b.size(), rate);
}
// Must list the same rates and counts as ReceiveChain, or the two tables can't be compared row by
// row.
BENCHMARK(LiquidReceiveChain)->ArgsProduct({{48000, 192000, 2000000}, {1, 8, 32}})->Unit(benchmark::kMicrosecond);

} // namespace
