// The display spectrum at 2 MS/s in 32768-sample blocks (a receiver's block at
// that rate): sixteen 2048-point frames per block, eight averaged into a line.
// Foreground (every frame) and background (about two lines a second of
// signal), as lines per second of processing, real-time factor and the share of
// one core the signal costs. Beside it FFTW (FFTW_MEASURE, planned once) doing
// the same per frame: the window, the 2048-point forward transform, |X|^2
// scaled, the sum of eight and the log10 of the line. The alternating row runs
// both in one loop so a shared machine loads them alike.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "bench/support/bench_signals.h"
#include "dsp/design/windows.h"
#include "dsp/spectrum/display_spectrum.h"

namespace {

using vc::buff;
using vc::complexf;

constexpr std::int32_t rate = 2000000;
constexpr std::uint32_t blockSize = 32768;
constexpr std::uint32_t N = 2048;
constexpr double blockSeconds = double(blockSize) / rate;

buff<complexf> block()
{
    const std::vector<complexf> x = vc::bench::noise(blockSize);
    buff<complexf> b(blockSize);
    for (std::uint32_t i = 0; i < blockSize; ++i) b[i] = x[i] * 0.1f;
    return b;
}

void counters(benchmark::State& state, double lines)
{
    state.counters["lines_per_s"] = benchmark::Counter(lines, benchmark::Counter::kIsRate);
    state.counters["realtime"] = benchmark::Counter(blockSeconds, benchmark::Counter::kIsIterationInvariantRate);
    // 100 * (time per block) / (the block's duration).
    state.counters["cpu_percent"] = benchmark::Counter(
        blockSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Spectrum(benchmark::State& state)
{
    const bool foreground = state.range(0) != 0;
    vc::displaySpectrum s;
    const buff<complexf> b = block();
    const vc::spectrumView view{1.0, 14000000, foreground, 0};
    double lines = 0;
    for (auto _ : state) {
        lines += static_cast<double>(s.process(b, 14000000, rate, {}, 0.0, view).size());
        benchmark::ClobberMemory();
    }
    counters(state, lines);
    state.SetLabel(foreground ? "foreground" : "background");
}
BENCHMARK(Spectrum)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The same lines through FFTW.
class FftwSpectrum {
public:
    FftwSpectrum()
        : in_(fftwf_alloc_complex(N)), out_(fftwf_alloc_complex(N)),
          plan_(fftwf_plan_dft_1d(N, in_, out_, FFTW_FORWARD, FFTW_MEASURE)), sum_(N), line_(N)
    {}
    ~FftwSpectrum()
    {
        fftwf_destroy_plan(plan_);
        fftwf_free(in_);
        fftwf_free(out_);
    }
    FftwSpectrum(const FftwSpectrum&) = delete;
    FftwSpectrum& operator=(const FftwSpectrum&) = delete;

    // Returns the lines made from the block.
    int process(const buff<complexf>& b)
    {
        const buff<float>& w = vc::spectrumWindow();
        const float scale = 10.0f / (float(N) * float(N));
        int lines = 0;
        for (std::uint32_t f = 0; f + N <= b.size(); f += N) {
            for (std::uint32_t i = 0; i < N; ++i) {
                in_[i][0] = b[f + i].real() * w[i];
                in_[i][1] = b[f + i].imag() * w[i];
            }
            fftwf_execute(plan_);
            for (std::uint32_t i = 0; i < N; ++i) {
                const float p = (out_[i][0] * out_[i][0] + out_[i][1] * out_[i][1]) * scale + 1e-37f;
                sum_[i] = frames_ == 0 ? p : sum_[i] + p;
            }
            if (++frames_ == 8) {
                for (std::uint32_t i = 0; i < N; ++i) line_[(i + N / 2) % N] = std::log10(sum_[i] * 0.125f);
                benchmark::DoNotOptimize(line_.data());
                frames_ = 0;
                ++lines;
            }
        }
        return lines;
    }

private:
    fftwf_complex* in_;
    fftwf_complex* out_;
    fftwf_plan plan_;
    std::vector<float> sum_;
    std::vector<float> line_;
    int frames_ = 0;
};

void FftwSpectrumLines(benchmark::State& state)
{
    FftwSpectrum peer;
    const buff<complexf> b = block();
    double lines = 0;
    for (auto _ : state) {
        lines += peer.process(b);
        benchmark::ClobberMemory();
    }
    counters(state, lines);
    state.SetLabel("FFTW_MEASURE, planned once");
}
BENCHMARK(FftwSpectrumLines)->Unit(benchmark::kMicrosecond);

void SpectrumAgainstFftw(benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    vc::displaySpectrum s;
    FftwSpectrum peer;
    const buff<complexf> b = block();
    const vc::spectrumView view{1.0, 14000000, true, 0};
    double engineBest = std::numeric_limits<double>::infinity();
    double fftwBest = engineBest;
    for (auto _ : state) {
        const auto t0 = clock::now();
        benchmark::DoNotOptimize(s.process(b, 14000000, rate, {}, 0.0, view).size());
        const auto t1 = clock::now();
        benchmark::DoNotOptimize(peer.process(b));
        const auto t2 = clock::now();
        engineBest = std::min(engineBest, std::chrono::duration<double, std::micro>(t1 - t0).count());
        fftwBest = std::min(fftwBest, std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    state.counters["engine_us"] = engineBest;
    state.counters["fftw_us"] = fftwBest;
    state.counters["engine_over_fftw"] = engineBest / fftwBest;
    state.SetLabel("fastest block of each, foreground");
}
BENCHMARK(SpectrumAgainstFftw)->Unit(benchmark::kMicrosecond);

} // namespace
