// The mixer and half-band cascade against liquid-dsp's oscillator and multi-stage
// half-band decimator (nco_crcf_mix_block_down, then msresamp2_crcf with log2 D
// stages at 84 dB), in input samples per second ("MS/s" x 1e6), for D = 1, 8, 64.
#include "dsp/mixer/mixer_decimator.h"

#include <benchmark/benchmark.h>

#include "bench/support/bench_signals.h"

#include <complex>
#include <liquid/liquid.h>

#include <bit>
#include <numbers>
#include <vector>

namespace {

using vc::buff;
using vc::complexf;

// The length divides exactly by each D registered below, so no input is left over: D = 64 gives
// 256 outputs.
constexpr std::uint32_t blockSamples = 16384;
// Radians per input sample, about 0.404 for 12345 Hz at 192 kHz; both benchmarks mix by this same
// step.
constexpr double w = 2.0 * std::numbers::pi * 12345.0 / 192000.0;

void inputRate(benchmark::State& state)
{
    // The library multiplies the value by the iteration count and divides by the time, so 1000
    // blocks in one second read 16.384.
    state.counters["MS/s"] = benchmark::Counter(blockSamples * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void MixerDecimator(benchmark::State& state)
{
    const auto D = static_cast<std::int32_t>(state.range(0));
    const std::vector<complexf> x = vc::bench::noise(blockSamples);
    buff<complexf> in(blockSamples);
    std::copy(x.begin(), x.end(), in.begin());
    buff<complexf> out(blockSamples / D);
    vc::mixerDecimator m;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.process(w, in, out, D));
        benchmark::ClobberMemory();
    }
    inputRate(state);
}
BENCHMARK(MixerDecimator)->Arg(1)->Arg(8)->Arg(64);

void LiquidMixDecimate(benchmark::State& state)
{
    const auto D = static_cast<unsigned>(state.range(0));
    std::vector<complexf> x = vc::bench::noise(blockSamples);
    std::vector<complexf> mixed(blockSamples);
    std::vector<complexf> out(blockSamples / D);
    nco_crcf nco = nco_crcf_create(LIQUID_NCO);
    nco_crcf_set_frequency(nco, static_cast<float>(w));
    // This is log2 only for a power of two: 1, 8 and 64 give 0, 3 and 6 stages.
    const unsigned stages = static_cast<unsigned>(std::countr_zero(D));
    msresamp2_crcf decimator =
        stages > 0 ? msresamp2_crcf_create(LIQUID_RESAMP_DECIM, stages, 0.25f, 0.0f, 84.0f) : nullptr;
    for (auto _ : state) {
        nco_crcf_mix_block_down(nco, x.data(), mixed.data(), blockSamples);
        // With D = 1 there is no decimator, and the timed work is the mixing alone.
        if (decimator != nullptr) {
            // One call takes D mixed samples and gives one output, hence the stride of i * D.
            for (unsigned i = 0; i < blockSamples / D; ++i)
                msresamp2_crcf_execute(decimator, mixed.data() + i * D, out.data() + i);
        }
        benchmark::DoNotOptimize(out.data());
        // At D = 1 nothing writes to out, so the mixed buffer must be kept observable too.
        benchmark::DoNotOptimize(mixed.data());
        benchmark::ClobberMemory();
    }
    if (decimator != nullptr) msresamp2_crcf_destroy(decimator);
    nco_crcf_destroy(nco);
    inputRate(state);
}
BENCHMARK(LiquidMixDecimate)->Arg(1)->Arg(8)->Arg(64);

} // namespace
