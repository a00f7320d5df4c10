// The engine's FFTs side by side with FFTW (float, FFTW_MEASURE) and kissfft on
// the same data: the fixed sizes 1024, 2048 and 4096 and the general size 1000,
// and the real transform. On a shared machine compare the "_min" rows of
// --benchmark_repetitions=9.
#include "dsp/fft/fft.h"
#include "dsp/fft/fft_plan.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using vc::buff;
using vc::complexf;

buff<complexf> noise(std::uint32_t n)
{
    std::mt19937 rng(n);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    buff<complexf> b(n);
    for (auto& v : b) v = {u(rng), u(rng)};
    return b;
}

// Times `transform(in, out)` over noise of the benchmark's size.
template <class Transform>
void timeComplex(benchmark::State& state, Transform transform)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const buff<complexf> in = noise(n);
    buff<complexf> out(n);
    for (auto _ : state) {
        transform(in, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void engineForward(benchmark::State& state)
{
    timeComplex(state, [](const buff<complexf>& in, buff<complexf>& out) { vc::fftForward(in, out); });
}

// The 128-bit passes every x86-64 processor runs, where the processor would
// otherwise get the AVX2 ones.
void engineForwardSse(benchmark::State& state)
{
    const vc::fftPlan plan(static_cast<std::uint32_t>(state.range(0)), false, vc::fftPlan::passes::sse);
    timeComplex(state, [&](const buff<complexf>& in, buff<complexf>& out) { plan.transform(in.data(), out.data()); });
}

void engineInverse(benchmark::State& state)
{
    timeComplex(state, [](const buff<complexf>& in, buff<complexf>& out) { vc::fftInverse(in, out); });
}

void engineForwardReal(benchmark::State& state)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    std::mt19937 rng(n);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    buff<float> in(n);
    for (auto& v : in) v = u(rng);
    buff<complexf> out(n / 2);
    for (auto _ : state) {
        vc::fftForwardReal(in, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void kissForward(benchmark::State& state)
{
    const kissfft<float> plan(static_cast<std::size_t>(state.range(0)), false);
    timeComplex(state, [&](const buff<complexf>& in, buff<complexf>& out) { plan.transform(in.data(), out.data()); });
}

void fftwForward(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    auto* in = fftwf_alloc_complex(n);
    auto* out = fftwf_alloc_complex(n);
    fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE);
    const buff<complexf> data = noise(static_cast<std::uint32_t>(n));
    for (int i = 0; i < n; ++i) {
        in[i][0] = data[i].real();
        in[i][1] = data[i].imag();
    }
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

void fftwForwardReal(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    auto* in = fftwf_alloc_real(n);
    auto* out = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
    std::mt19937 rng(n);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < n; ++i) in[i] = u(rng);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

// The fastest of the repetitions: the figure least disturbed by other load.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void complexSizes(benchmark::internal::Benchmark* b)
{
    for (int n : {1024, 2048, 4096, 1000}) b->Arg(n);
    b->ComputeStatistics("min", fastest);
}

void fixedSizes(benchmark::internal::Benchmark* b)
{
    for (int n : {1024, 2048, 4096}) b->Arg(n);
    b->ComputeStatistics("min", fastest);
}

void inverseSizes(benchmark::internal::Benchmark* b)
{
    for (int n : {1024, 2048}) b->Arg(n);
    b->ComputeStatistics("min", fastest);
}

void realSizes(benchmark::internal::Benchmark* b)
{
    for (int n : {2048, 3840}) b->Arg(n);
    b->ComputeStatistics("min", fastest);
}

} // namespace

BENCHMARK(engineForward)->Apply(complexSizes);
BENCHMARK(fftwForward)->Apply(complexSizes);
BENCHMARK(kissForward)->Apply(complexSizes);
BENCHMARK(engineForwardSse)->Apply(fixedSizes);
BENCHMARK(engineInverse)->Apply(inverseSizes);
BENCHMARK(engineForwardReal)->Apply(realSizes);
BENCHMARK(fftwForwardReal)->Apply(realSizes);
