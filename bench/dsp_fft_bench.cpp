// The engine's FFTs side by side with FFTW (float, FFTW_MEASURE, out of place,
// each plan made once per run) and kissfft on the same data: the fixed sizes
// 1024, 2048 and 4096 and the general size 1000, both directions, and the real
// transform. On a shared machine run --benchmark_repetitions=5 or more and
// compare the "_median" (or "_min") rows.
#include "dsp/fft/fft.h"
#include "dsp/fft/fft_plan.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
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

// One build of the fixed plans' passes, forced: sse runs on every x86-64
// processor, avx2 and avx512 where it has them (the engine picks the widest).
template <vc::fftPlan::passes Which, bool Inverse>
void enginePasses(benchmark::State& state)
{
    if (!vc::fftPlan::runs(Which)) {
        state.SkipWithError("this processor does not run these passes");
        return;
    }
    const vc::fftPlan plan(static_cast<std::uint32_t>(state.range(0)), Inverse, Which);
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

// FFTW's plans, made once per run with FFTW_MEASURE on their own out-of-place
// buffers (ours run out of place too) and reused by every repetition, so its
// planning time never enters a figure.
struct fftwComplexPlan {
    int n;
    fftwf_complex* in;
    fftwf_complex* out;
    fftwf_plan plan;
};

const fftwComplexPlan& fftwPlanFor(int n, int sign)
{
    static std::map<std::pair<int, int>, fftwComplexPlan> plans;
    auto found = plans.find({n, sign});
    if (found == plans.end()) {
        fftwComplexPlan p{n, fftwf_alloc_complex(n), fftwf_alloc_complex(n), nullptr};
        p.plan = fftwf_plan_dft_1d(n, p.in, p.out, sign, FFTW_MEASURE);
        found = plans.emplace(std::pair{n, sign}, p).first;
    }
    return found->second;
}

void timeFftw(benchmark::State& state, int sign)
{
    const auto n = static_cast<int>(state.range(0));
    const fftwComplexPlan& p = fftwPlanFor(n, sign);
    // FFTW_MEASURE scribbles on the buffers while planning: the data goes in afterwards.
    const buff<complexf> data = noise(static_cast<std::uint32_t>(n));
    for (int i = 0; i < n; ++i) {
        p.in[i][0] = data[i].real();
        p.in[i][1] = data[i].imag();
    }
    for (auto _ : state) {
        fftwf_execute(p.plan);
        benchmark::DoNotOptimize(p.out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel("FFTW_MEASURE, out of place, planned once");
}

void fftwForward(benchmark::State& state) { timeFftw(state, FFTW_FORWARD); }

void fftwInverse(benchmark::State& state) { timeFftw(state, FFTW_BACKWARD); }

void fftwForwardReal(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    struct realPlan {
        float* in;
        fftwf_complex* out;
        fftwf_plan plan;
    };
    static std::map<int, realPlan> plans;
    auto found = plans.find(n);
    if (found == plans.end()) {
        realPlan p{fftwf_alloc_real(n), fftwf_alloc_complex(n / 2 + 1), nullptr};
        p.plan = fftwf_plan_dft_r2c_1d(n, p.in, p.out, FFTW_MEASURE);
        found = plans.emplace(n, p).first;
    }
    const realPlan& p = found->second;
    std::mt19937 rng(n);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < n; ++i) p.in[i] = u(rng);
    for (auto _ : state) {
        fftwf_execute(p.plan);
        benchmark::DoNotOptimize(p.out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel("FFTW_MEASURE, out of place, planned once");
}

// The engine and FFTW alternating in batches inside one loop, so on a shared
// machine both see the same load: counters give each one's time per transform
// (its fastest batch in the run) and the ratio, engine over FFTW.
template <bool Inverse>
void engineAgainstFftw(benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    constexpr int batch = 16;
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const fftwComplexPlan& p = fftwPlanFor(static_cast<int>(n), Inverse ? FFTW_BACKWARD : FFTW_FORWARD);
    const buff<complexf> in = noise(n);
    buff<complexf> out(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        p.in[i][0] = in[i].real();
        p.in[i][1] = in[i].imag();
    }
    double engineBest = std::numeric_limits<double>::infinity();
    double fftwBest = engineBest;
    for (auto _ : state) {
        const auto t0 = clock::now();
        for (int i = 0; i < batch; ++i) {
            if (Inverse)
                vc::fftInverse(in, out);
            else
                vc::fftForward(in, out);
            benchmark::ClobberMemory();
        }
        const auto t1 = clock::now();
        for (int i = 0; i < batch; ++i) {
            fftwf_execute(p.plan);
            benchmark::ClobberMemory();
        }
        const auto t2 = clock::now();
        engineBest = std::min(engineBest, std::chrono::duration<double, std::nano>(t1 - t0).count() / batch);
        fftwBest = std::min(fftwBest, std::chrono::duration<double, std::nano>(t2 - t1).count() / batch);
    }
    state.counters["engine_ns"] = engineBest;
    state.counters["fftw_ns"] = fftwBest;
    state.counters["engine_over_fftw"] = engineBest / fftwBest;
    state.SetLabel("FFTW_MEASURE, out of place, planned once");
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

void realSizes(benchmark::internal::Benchmark* b)
{
    for (int n : {2048, 3840}) b->Arg(n);
    b->ComputeStatistics("min", fastest);
}

} // namespace

BENCHMARK(engineForward)->Apply(complexSizes);
BENCHMARK(fftwForward)->Apply(complexSizes);
BENCHMARK(kissForward)->Apply(complexSizes);
BENCHMARK(enginePasses<vc::fftPlan::passes::sse, false>)->Name("engineForwardSse")->Apply(fixedSizes);
BENCHMARK(enginePasses<vc::fftPlan::passes::avx2, false>)->Name("engineForwardAvx2")->Apply(fixedSizes);
BENCHMARK(enginePasses<vc::fftPlan::passes::avx512, false>)->Name("engineForwardAvx512")->Apply(fixedSizes);
BENCHMARK(engineInverse)->Apply(fixedSizes);
BENCHMARK(fftwInverse)->Apply(fixedSizes);
BENCHMARK(enginePasses<vc::fftPlan::passes::sse, true>)->Name("engineInverseSse")->Apply(fixedSizes);
BENCHMARK(enginePasses<vc::fftPlan::passes::avx2, true>)->Name("engineInverseAvx2")->Apply(fixedSizes);
BENCHMARK(enginePasses<vc::fftPlan::passes::avx512, true>)->Name("engineInverseAvx512")->Apply(fixedSizes);
BENCHMARK(engineAgainstFftw<false>)->Name("engineAgainstFftwForward")->Apply(fixedSizes);
BENCHMARK(engineAgainstFftw<true>)->Name("engineAgainstFftwInverse")->Apply(fixedSizes);
BENCHMARK(engineForwardReal)->Apply(realSizes);
BENCHMARK(fftwForwardReal)->Apply(realSizes);
