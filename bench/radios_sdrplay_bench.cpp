// The SDRplay stream's converter (16-bit I and Q arrays into complex floats
// with the Q peak) against a plain conversion loop with no peak and against
// SoapySDR's own CS16 to CF32 converter (interleaved codes, no peak), on
// 4096-sample batches; and the converter feeding Radio::fillRxBuffer at
// 10 MS/s, a stream callback's whole per-sample work, in multiples of real
// time on one core.
#include <SoapySDR/ConverterRegistry.hpp>
#include <SoapySDR/Formats.hpp>

#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/radio/radio.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "radios/sdrplay/iq16_converter.h"

namespace {

using vc::complexf;

constexpr std::int32_t batch = 4096;
constexpr float scale = 1.0f / 32768.0f;

struct codes {
    std::vector<std::int16_t> i, q, interleaved;
    codes() : i(batch), q(batch), interleaved(2 * batch)
    {
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> d(-32768, 32767);
        for (std::int32_t k = 0; k < batch; ++k) {
            i[k] = static_cast<std::int16_t>(d(rng));
            q[k] = static_cast<std::int16_t>(d(rng));
            interleaved[2 * k] = i[k];
            interleaved[2 * k + 1] = q[k];
        }
    }
};

void BM_Iq16Converter(benchmark::State& state)
{
    const codes c;
    std::vector<complexf> out(batch);
    for (auto _ : state) {
        vc::iq16Converter convert(c.i.data(), c.q.data(), scale);
        convert(out.data(), batch);
        benchmark::DoNotOptimize(convert.peak());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_Iq16Converter)->Name("iq16Converter");

// The conversion alone, written the obvious way: the floor the converter's
// peak and layout are measured against.
void BM_PlainLoop(benchmark::State& state)
{
    const codes c;
    std::vector<complexf> out(batch);
    for (auto _ : state) {
        const std::int16_t* i = c.i.data();
        const std::int16_t* q = c.q.data();
        for (std::int32_t k = 0; k < batch; ++k) out[k] = complexf(scale * i[k], scale * q[k]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PlainLoop)->Name("plainLoop");

void BM_SoapyCs16(benchmark::State& state)
{
    const codes c;
    std::vector<complexf> out(batch);
    const auto convert = SoapySDR::ConverterRegistry::getFunction(SOAPY_SDR_CS16, SOAPY_SDR_CF32);
    if (convert == nullptr) {
        state.SkipWithError("no converter");
        return;
    }
    for (auto _ : state) {
        convert(c.interleaved.data(), out.data(), batch, scale * 32768.0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_SoapyCs16)->Name("soapyCS16toCF32");

// Receiver 0 at 10 MS/s and no transceiver: full blocks go to the strand,
// which one worker runs, and end there.
class benchRadio : public vc::Radio {
public:
    explicit benchRadio(std::shared_ptr<vc::syncTask> strand) : Radio(std::move(strand))
    {
        if (vc::hwReceiver* r = receivers.append(100000000)) r->sampleRate = 10000000;
    }
};

void BM_ConvertAndFill(benchmark::State& state)
{
    const codes c;
    vc::sothreadPool pool{1};
    auto radio = std::make_shared<benchRadio>(std::make_shared<vc::syncTask>(&pool));
    for (auto _ : state) {
        vc::iq16Converter convert(c.i.data(), c.q.data(), scale);
        radio->fillRxBuffer([&convert](complexf* out, std::int32_t n) { convert(out, n); }, batch, 0);
        benchmark::DoNotOptimize(convert.peak());
    }
    const double samples = static_cast<double>(state.iterations()) * batch;
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    state.counters["xRealTimeAt10MSps"] = benchmark::Counter(samples / 10e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertAndFill)->Name("iq16ConverterAndFillRxBuffer")->UseRealTime();

} // namespace
