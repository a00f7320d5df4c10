// The chirp mode's receive block (two matched filters of 3000 taps, 32 bit
// decisions, the word trackers) beside two liquid-dsp fftfilt_cccf of 3000 taps
// on the same block, and the DAB symbol finder (one matched filter of 2048 taps
// and the peak tracker) beside one fftfilt_cccf of 2048 taps; the DAB block also
// reports how many times real time at 2.048 MHz. Compared per sample.
#include <benchmark/benchmark.h>
// liquid-dsp takes std::complex when <complex> comes first.
#include <complex>
#include <liquid/liquid.h>

#include <memory>
#include <random>
#include <vector>

#include "modes/chirp/chirpy_mod_demod.h"
#include "modes/dab/prs_sync.h"

namespace {

vc::buff<vc::complexf> noiseBlock()
{
    std::mt19937 rng(3);
    std::normal_distribution<float> g(0.0f, 0.3f);
    vc::buff<vc::complexf> b(512);
    for (auto& z : b) z = vc::complexf(g(rng), g(rng));
    return b;
}

void BM_ChirpReceiveBlock(benchmark::State& state)
{
    auto m = std::make_shared<vc::chirpyModDemod>(nullptr);
    const auto block = noiseBlock();
    for (auto _ : state) benchmark::DoNotOptimize(m->demodulate(block));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 512);
}

// liquid's overlap-save block must hold the taps: 4096 samples a call, the
// figures compared per sample (items per second).
void liquidFilters(benchmark::State& state, unsigned taps, int count)
{
    constexpr unsigned n = 4096;
    std::vector<std::complex<float>> h(taps, {0.01f, -0.01f});
    std::vector<fftfilt_cccf> filters;
    for (int k = 0; k < count; ++k) filters.push_back(fftfilt_cccf_create(h.data(), taps, n));
    std::mt19937 rng(3);
    std::normal_distribution<float> g(0.0f, 0.3f);
    std::vector<std::complex<float>> in(n), out(n);
    for (auto& z : in) z = {g(rng), g(rng)};
    for (auto _ : state)
        for (auto f : filters) {
            fftfilt_cccf_execute(f, in.data(), out.data());
            benchmark::DoNotOptimize(out.data());
        }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
    for (auto f : filters) fftfilt_cccf_destroy(f);
}

void BM_LiquidTwoFilters3000(benchmark::State& state) { liquidFilters(state, 3000, 2); }
void BM_LiquidOneFilter2048(benchmark::State& state)
{
    liquidFilters(state, 2048, 1);
    state.counters["x_real_time"] = benchmark::Counter(4096.0 / 2048000.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DabSyncBlock(benchmark::State& state)
{
    vc::dab::prsSync sync;
    const auto block = noiseBlock();
    for (auto _ : state) benchmark::DoNotOptimize(sync.process(block));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 512);
    state.counters["x_real_time"] = benchmark::Counter(512.0 / 2048000.0, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ChirpReceiveBlock);
BENCHMARK(BM_LiquidTwoFilters3000);
BENCHMARK(BM_DabSyncBlock);
BENCHMARK(BM_LiquidOneFilter2048);

} // namespace
