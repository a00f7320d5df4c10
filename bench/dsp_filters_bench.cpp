// The fast-convolution filter and the half-band decimators against liquid-dsp's
// fftfilt and resamp2, in time per sample ("per_sample"; input samples for the
// filter, output samples for the decimators). The filter runs in each kernel form.
#include "dsp/design/band_pass.h"
#include "dsp/filter/fft_filter.h"
#include "dsp/helpers/half_band.h"

#include <benchmark/benchmark.h>

#include "bench/support/bench_forms.h"
#include "bench/support/bench_signals.h"

// liquid.h uses C99 complex types; in C++ it maps them onto std::complex.
#include <complex>
#include <liquid/liquid.h>

#include <random>
#include <vector>

namespace {

using vc::buff;
using vc::complexf;

// Both filters get the same 1536 complex taps and the same block of 1536 complex
// noise samples an iteration, and are built before the timed loop. liquid's block
// must be at least taps - 1 long, so it takes the block in one call (a 3072-point
// FFT); ours takes it as three partitions of 512 samples (1024-point FFTs), as the
// receive chain runs it. Longer liquid blocks are shown as well: they are slower
// per sample, so the 1536 block is the one to compare with.
constexpr unsigned kernelTaps = 1536;
constexpr std::uint32_t partition = 512;

const buff<complexf>& sharedTaps()
{
    static const buff<complexf> taps = vc::designBandPass(-3000, 3000, 48000, kernelTaps, kernelTaps);
    return taps;
}

void FftFilter1536(benchmark::State& state, vc::kernelForm)
{
    vc::fftFilter filter(sharedTaps(), partition);
    const std::vector<complexf> x = vc::bench::noise(kernelTaps);
    std::vector<complexf> y(kernelTaps);
    for (auto _ : state) {
        for (std::uint32_t at = 0; at < kernelTaps; at += partition) {
            std::copy_n(x.begin() + at, partition, filter.inputView().begin());
            filter.process();
            std::copy_n(filter.outputView().begin(), partition, y.begin() + at);
        }
        benchmark::DoNotOptimize(y.data());
    }
    vc::bench::setTimePer(state, "per_sample", kernelTaps);
}

// The engine's own choice of kernel form, and then each form forced.
const bool registeredFilters = [] {
    benchmark::RegisterBenchmark("FftFilter1536", [](benchmark::State& state) {
        FftFilter1536(state, vc::activeKernels().form);
    });
    vc::bench::registerPerForm("FftFilter1536", FftFilter1536);
    return true;
}();

void LiquidFftfilt1536(benchmark::State& state)
{
    const auto n = static_cast<unsigned>(state.range(0));
    std::vector<std::complex<float>> h(sharedTaps().begin(), sharedTaps().end());
    fftfilt_cccf q = fftfilt_cccf_create(h.data(), kernelTaps, n);
    const std::vector<complexf> input = vc::bench::noise(n);
    std::vector<std::complex<float>> x(input.begin(), input.end()), y(n);
    for (auto _ : state) {
        fftfilt_cccf_execute(q, x.data(), y.data());
        benchmark::DoNotOptimize(y.data());
    }
    fftfilt_cccf_destroy(q);
    vc::bench::setTimePer(state, "per_sample", n);
}
BENCHMARK(LiquidFftfilt1536)->Arg(1536)->Arg(2048)->Arg(4096);

// Half-band decimation of blocks of 2048 inputs (1024 outputs).
constexpr std::uint32_t decimatedBlock = 1024;

// One block's input split into its two phases, each with the history its taps
// reach in front, as the mixer hands it to a stage: A[i] = x[2i], B[i] = x[2i + 1].
struct phases {
    buff<complexf> a, b;
};
phases splitBlock(std::uint32_t d)
{
    const std::vector<complexf> x = vc::bench::noise(2 * (decimatedBlock + 2 * d + 1));
    phases p{buff<complexf>(decimatedBlock + 2 * d + 1), buff<complexf>(decimatedBlock + d)};
    for (std::uint32_t i = 0; i < p.a.size(); ++i) p.a[i] = x[2 * i];
    for (std::uint32_t i = 0; i < p.b.size(); ++i) p.b[i] = x[2 * i + 1];
    return p;
}

template <std::size_t Taps>
void OwnHalfBand(benchmark::State& state)
{
    constexpr std::uint32_t D = Taps - 1;
    phases in = splitBlock(D);
    buff<complexf>& a = in.a;
    buff<complexf>& b = in.b;
    buff<complexf> out(decimatedBlock), even(decimatedBlock / 2), odd(decimatedBlock / 2);
    for (auto _ : state) {
        if constexpr (Taps == vc::halfBand39Taps.size())
            benchmark::DoNotOptimize(vc::decimateHalfBand39(a, b, out));
        else if constexpr (Taps == vc::halfBand19Taps.size())
            benchmark::DoNotOptimize(vc::decimateHalfBand19(a, b, even, odd, decimatedBlock / 2));
        else
            benchmark::DoNotOptimize(vc::decimateHalfBand11(a, b, even, odd, decimatedBlock / 2));
        benchmark::ClobberMemory();
    }
    vc::bench::setTimePer(state, "per_sample", decimatedBlock);
}
BENCHMARK(OwnHalfBand<vc::halfBand39Taps.size()>)->Name("HalfBand39");
BENCHMARK(OwnHalfBand<vc::halfBand19Taps.size()>)->Name("HalfBand19");
BENCHMARK(OwnHalfBand<vc::halfBand11Taps.size()>)->Name("HalfBand11");

// resamp2 of semi-length m has 4m + 1 taps with non-zero side taps out to +-(2m - 1):
// m = 10, 5 and 3 match the 39-, 19- and 11-tap filters. The cccf form (complex
// taps) is the one named for comparison; crcf (real taps, like ours) is shown too.
// liquid keeps its own history and reads two adjacent samples per output, so it
// is fed the same split block the stages get, each pair gathered from A and B
// (the gather is two loads and two stores beside the filter's dot product).
template <class Q, Q (*Create)(unsigned, float, float), void (*Execute)(Q, std::complex<float>*, std::complex<float>*),
          void (*Destroy)(Q)>
void LiquidHalfBand(benchmark::State& state)
{
    Q q = Create(static_cast<unsigned>(state.range(0)), 0.0f, 150.0f);
    const auto d = static_cast<std::uint32_t>(state.range(0)) - 1;
    const phases in = splitBlock(d);
    // The block's own samples, past the history in front that liquid keeps itself.
    const complexf* a = in.a.data() + 2 * d + 1;
    const complexf* b = in.b.data() + d;
    std::vector<std::complex<float>> y(decimatedBlock);
    for (auto _ : state) {
        for (std::uint32_t n = 0; n < decimatedBlock; ++n) {
            std::complex<float> pair[2] = {a[n], b[n]};
            Execute(q, pair, &y[n]);
        }
        benchmark::DoNotOptimize(y.data());
    }
    Destroy(q);
    vc::bench::setTimePer(state, "per_sample", decimatedBlock);
}

void resamp2CccfExecute(resamp2_cccf q, std::complex<float>* x, std::complex<float>* y) { resamp2_cccf_decim_execute(q, x, y); }
void resamp2CrcfExecute(resamp2_crcf q, std::complex<float>* x, std::complex<float>* y) { resamp2_crcf_decim_execute(q, x, y); }
void resamp2CccfDestroy(resamp2_cccf q) { resamp2_cccf_destroy(q); }
void resamp2CrcfDestroy(resamp2_crcf q) { resamp2_crcf_destroy(q); }
resamp2_cccf resamp2CccfCreate(unsigned m, float f0, float as) { return resamp2_cccf_create(m, f0, as); }
resamp2_crcf resamp2CrcfCreate(unsigned m, float f0, float as) { return resamp2_crcf_create(m, f0, as); }

BENCHMARK(LiquidHalfBand<resamp2_cccf, resamp2CccfCreate, resamp2CccfExecute, resamp2CccfDestroy>)
    ->Name("LiquidResamp2Cccf")->Arg(10)->Arg(5)->Arg(3);
BENCHMARK(LiquidHalfBand<resamp2_crcf, resamp2CrcfCreate, resamp2CrcfExecute, resamp2CrcfDestroy>)
    ->Name("LiquidResamp2Crcf")->Arg(10)->Arg(5)->Arg(3);

} // namespace
