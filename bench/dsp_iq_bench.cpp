// The IQ corrector per sample on a powered stream (tone, noise and imbalance, so
// every second working buffer runs eight 4096-point transforms) and on silence
// (DC removal, gathering and the ramped correction only), in receive blocks of
// 512 and 4096 samples.
#include "dsp/iq/iq_corrector.h"
#include "tests/dsp/iq/iq_signal.h"

#include <benchmark/benchmark.h>

namespace {

using vc::buff;
using vc::complexf;

void corrector(benchmark::State& state, bool powered)
{
    const auto blockSize = std::uint32_t(state.range(0));
    // A whole number of analysed buffers, so that every pass costs the same.
    const std::uint32_t total = 4 * 2 * vc::iqCorrector::gatherSize;
    buff<complexf> source(total);
    if (powered) {
        vc::testing::imbalancedFrontEnd frontEnd;
        frontEnd.fill(source);
    } else {
        source.fill(complexf{});
    }
    buff<complexf> work(total);
    vc::iqCorrectorPtr c(vc::iqCorrectorCreate(0.00006f, -0.0045f));
    for (auto _ : state) {
        state.PauseTiming();
        source.copy(work);
        state.ResumeTiming();
        for (std::uint32_t at = 0; at + blockSize <= total; at += blockSize)
            vc::iqCorrectorProcess(c.get(), work.data() + at, int(blockSize));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * total);
    state.counters["ns/sample"] =
        benchmark::Counter(double(state.iterations() * total), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void poweredStream(benchmark::State& state) { corrector(state, true); }
void silentStream(benchmark::State& state) { corrector(state, false); }

BENCHMARK(poweredStream)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(silentStream)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);

} // namespace
