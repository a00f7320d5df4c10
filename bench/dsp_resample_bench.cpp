// The rational resampler against liquid-dsp's rresamp_crcf (real taps, complex
// samples, like ours), in time per output sample ("per_output"). liquid's filter
// has 2m taps per phase: m = 24 gives 48 against our 47.
#include "dsp/resample/rational_resampler.h"

#include <benchmark/benchmark.h>

#include "bench/support/bench_signals.h"

#include <complex>
#include <liquid/liquid.h>

#include <optional>
#include <random>
#include <vector>

namespace {

using vc::buff;
using vc::complexf;

// Blocks of M * 16 inputs, a whole number of liquid's blocks (L outputs per M inputs).
void RationalResampler(benchmark::State& state)
{
    const auto l = static_cast<std::int32_t>(state.range(0));
    const auto m = static_cast<std::int32_t>(state.range(1));
    std::optional<vc::rationalResampler> made = vc::rationalResampler::make(l, m);
    if (!made) {
        state.SkipWithError("factors refused");
        return;
    }
    vc::rationalResampler r = std::move(*made);
    const std::uint32_t inputs = std::uint32_t(m) * 16;
    const std::vector<complexf> x = vc::bench::noise(inputs);
    buff<complexf> out(inputs);
    std::uint64_t produced = 0;
    for (auto _ : state) {
        buff<complexf> view = r.inputBuffer(inputs);
        std::copy(x.begin(), x.end(), view.begin());
        produced += r.process(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["per_output"] =
        benchmark::Counter(double(produced), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(RationalResampler)->Args({3, 4})->Args({96, 125})->Args({15, 16});

void LiquidRresamp(benchmark::State& state)
{
    const auto l = static_cast<unsigned>(state.range(0));
    const auto m = static_cast<unsigned>(state.range(1));
    rresamp_crcf q = rresamp_crcf_create_kaiser(l, m, 24, 0.3f, 140.0f);
    const std::vector<complexf> input = vc::bench::noise(std::size_t(m) * 16);
    std::vector<std::complex<float>> x(input.begin(), input.end()), y(std::size_t(l) * 16);
    for (auto _ : state) {
        rresamp_crcf_execute_block(q, x.data(), 16, y.data());
        benchmark::DoNotOptimize(y.data());
    }
    rresamp_crcf_destroy(q);
    vc::bench::setTimePer(state, "per_output", double(l) * 16);
}
BENCHMARK(LiquidRresamp)->Args({3, 4})->Args({96, 125})->Args({15, 16});

} // namespace
