// The external-driver radio's per-block work: one 65536-pair block of int16
// (format 3) or float (format 7) pairs converted straight from memory into
// receiver 0's blocks through Radio::fillRxBuffer, beside a memcpy of the same
// block, in multiples of real time at 10 MS/s on one core.
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/radio/radio.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "radios/extdriver/ext_driver_converters.h"
#include "radios/extdriver/ext_driver_layout.h"

namespace {

using vc::complexf;

// Measures how fast a block of sample pairs moves from memory through a filler into receiver 0 of
// a bare radio, with a memcpy of an equally large block as the yardstick. The input is random but
// seeded, so runs see the same data. Both benchmarks finish in counters, which relates the samples
// handled to a 10 MS/s stream.
constexpr std::int32_t pairs = vc::extDriverMaxPairs;
constexpr double rate = 10e6;

// A radio with no device behind it. Its constructor adds the receiver that index 0 refers to in
// fillRxBuffer, and sets the rate only if append returned one.
class benchRadio : public vc::Radio {
public:
    explicit benchRadio(std::shared_ptr<vc::syncTask> strand) : Radio(std::move(strand))
    {
        if (vc::hwReceiver* r = receivers.append(100000000)) r->sampleRate = static_cast<std::int32_t>(rate);
    }
};

// Allocated once and never deleted, so the pool's destructor does not run at program exit.
vc::sothreadPool& pool()
{
    static auto* p = new vc::sothreadPool{1};
    return *p;
}

std::vector<unsigned char> block(int format)
{
    std::vector<unsigned char> b(vc::extDriverBlockBytes);
    std::mt19937 rng(7);
    // Random bytes read as floats could be NaN or huge, so format 7 gets real values from -1 to 1.
    // Any two bytes make a valid int16.
    if (format == 7) {
        auto* f = reinterpret_cast<float*>(b.data());
        for (std::int32_t k = 0; k < 2 * pairs; ++k) f[k] = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
    } else {
        for (auto& x : b) x = static_cast<unsigned char>(rng());
    }
    return b;
}

void counters(benchmark::State& state)
{
    // One iteration is 65536 samples, or 6.55 ms of signal; done in 1 ms, it reports about 6.6.
    const double samples = static_cast<double>(state.iterations()) * pairs;
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    state.counters["xRealTimeAt10MSps"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
}

void BM_Block(benchmark::State& state)
{
    const int format = static_cast<int>(state.range(0));
    auto radio = std::make_shared<benchRadio>(std::make_shared<vc::syncTask>(&pool()));
    const auto in = block(format);
    double peak = 0.0;
    for (auto _ : state) {
        if (format == 3) {
            // A new filler for each iteration starts again at the head of the block. The lambda
            // holds it by reference, so the peak read afterwards comes from the filler that did
            // the work.
            vc::int16PairFiller f(reinterpret_cast<const std::int16_t*>(in.data()), 1.0f / 6400.0f);
            radio->fillRxBuffer([&f](complexf* out, std::int32_t n) { f(out, n); }, pairs, 0);
            peak = f.peak();
        } else {
            vc::floatPairFiller f(reinterpret_cast<const float*>(in.data()), 0.02f);
            radio->fillRxBuffer([&f](complexf* out, std::int32_t n) { f(out, n); }, pairs, 0);
            peak = f.peak();
        }
        benchmark::DoNotOptimize(peak);
    }
    counters(state);
    state.SetLabel(format == 3 ? "format 3 (int16)" : "format 7 (float)");
}
BENCHMARK(BM_Block)->Arg(3)->Arg(7)->Name("blockIntoFillRxBuffer")->UseRealTime();

void BM_Memcpy(benchmark::State& state)
{
    const auto in = block(7);
    std::vector<unsigned char> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        // Makes the copied bytes count as used; otherwise the compiler could drop the memcpy.
        benchmark::ClobberMemory();
    }
    counters(state);
    state.SetLabel("memcpy of a 512 KiB block");
}
BENCHMARK(BM_Memcpy)->Name("memcpyBlock");

} // namespace
