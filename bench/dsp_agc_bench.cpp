// The gain stage on 512-sample blocks of 48 kHz audio in its three ways of
// working and as the exported object, beside liquid-dsp's block AGC (agc_rrrf)
// on the same data. The work differs by design: agc_rrrf estimates the signal's
// energy at every sample and moves its gain each sample; ours follows each
// block's peak and does no per-sample energy estimate, so
// "liquidAgcPerSampleEnergy" is a neighbour for scale rather than the same job.
#include "dsp/agc/agc.h"
#include "dsp/agc/agc_stage.h"

#include <benchmark/benchmark.h>
#include <liquid/liquid.h>

#include <cmath>
#include <random>

namespace {

using vc::agcParameters;
using vc::agcStage;
using vc::buff;

constexpr std::uint32_t blockSize = 512;

// Speech-like level changes: a tone whose amplitude steps every block.
buff<float> audio(std::uint32_t blocks)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> level(0.001f, 0.8f);
    buff<float> b(blocks * blockSize);
    for (std::uint32_t k = 0; k < blocks; ++k) {
        const float a = level(rng);
        for (std::uint32_t i = 0; i < blockSize; ++i)
            b[k * blockSize + i] = a * std::sin(0.0654f * float(k * blockSize + i));
    }
    return b;
}

void stage(benchmark::State& state, agcParameters p)
{
    constexpr std::uint32_t blocks = 64;
    const buff<float> in = audio(blocks);
    buff<float> out(blockSize);
    agcStage agc;
    std::uint32_t k = 0;
    for (auto _ : state) {
        agc.process(in.slice(k * blockSize, blockSize), out, p, {});
        k = (k + 1) % blocks;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
    state.counters["ns/sample"] =
        benchmark::Counter(double(state.iterations() * blockSize), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void automaticGain(benchmark::State& state) { stage(state, agcParameters{}); }

void squelchOpen(benchmark::State& state)
{
    agcParameters p;
    p.squelch = -100.0f;
    stage(state, p);
}

void manualGain(benchmark::State& state)
{
    agcParameters p;
    p.enabled = false;
    stage(state, p);
}

// The exported object: the same work plus one atomic read of each property per block.
void exportedObject(benchmark::State& state)
{
    constexpr std::uint32_t blocks = 64;
    const buff<float> in = audio(blocks);
    buff<float> work(blockSize);
    vc::agc agc(nullptr);
    std::uint32_t k = 0;
    for (auto _ : state) {
        in.copyTo(k * blockSize, blockSize, work, 0);
        benchmark::DoNotOptimize(agc.process(work, false, true, 0.0f).data());
        k = (k + 1) % blocks;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
    state.counters["ns/sample"] =
        benchmark::Counter(double(state.iterations() * blockSize), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void liquidAgc(benchmark::State& state)
{
    constexpr std::uint32_t blocks = 64;
    buff<float> in = audio(blocks);
    buff<float> out(blockSize);
    agc_rrrf q = agc_rrrf_create();
    agc_rrrf_set_bandwidth(q, 1.0f / (0.01f * 48000.0f));
    std::uint32_t k = 0;
    for (auto _ : state) {
        agc_rrrf_execute_block(q, in.data() + k * blockSize, blockSize, out.data());
        k = (k + 1) % blocks;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    agc_rrrf_destroy(q);
    state.SetItemsProcessed(state.iterations() * blockSize);
    state.counters["ns/sample"] =
        benchmark::Counter(double(state.iterations() * blockSize), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(automaticGain);
BENCHMARK(squelchOpen);
BENCHMARK(manualGain);
BENCHMARK(exportedObject);
BENCHMARK(liquidAgc)->Name("liquidAgcPerSampleEnergy");

} // namespace
