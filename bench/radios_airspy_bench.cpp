// The Airspy radios' sample path: the float-pair converter against a plain
// per-sample loop of the same arithmetic and SoapySDR's own CF32 to CF32
// scaling converter (no peak), on each library's transfer size; and each
// radio's Process, conversion and Radio::fillRxBuffer together, in multiples of
// real time on one core at 10 MS/s (Airspy) and 912 kS/s (Airspy HF+).
#include <SoapySDR/ConverterRegistry.hpp>
#include <SoapySDR/Formats.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "radios/airspy/airspy_radio.h"
#include "radios/airspy/airspyhf_radio.h"
#include "radios/airspy/caller_reference.h"
#include "radios/airspy/float_pair_converter.h"

namespace {

using vc::complexf;

constexpr std::int32_t airspyPairs = 65536;
constexpr std::int32_t airspyHfPairs = 2048;

std::vector<float> pairs(std::int32_t n)
{
    std::vector<float> v(2 * static_cast<std::size_t>(n));
    std::mt19937 rng(5);
    for (float& x : v) x = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
    return v;
}

// The same arithmetic one complex sample at a time, with a float peak.
float plainLoop(const float* in, complexf* out, std::int32_t n, float scale)
{
    float peak = 0.0f;
    for (std::int32_t i = 0; i < n; ++i) {
        out[i] = complexf(in[2 * i] * scale, in[2 * i + 1] * scale);
        peak = std::max(peak, std::fabs(in[2 * i]));
    }
    return peak;
}

void BM_Converter(benchmark::State& state)
{
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto in = pairs(n);
    std::vector<complexf> out(static_cast<std::size_t>(n));
    for (auto _ : state) {
        benchmark::DoNotOptimize(vc::convertFloatPairs(in.data(), out.data(), n, 10.0f));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Converter)->Arg(airspyHfPairs)->Arg(airspyPairs)->Name("converter");

void BM_PlainLoop(benchmark::State& state)
{
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto in = pairs(n);
    std::vector<complexf> out(static_cast<std::size_t>(n));
    for (auto _ : state) {
        benchmark::DoNotOptimize(plainLoop(in.data(), out.data(), n, 10.0f));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainLoop)->Arg(airspyHfPairs)->Arg(airspyPairs)->Name("plainLoop");

void BM_SoapyRegistry(benchmark::State& state)
{
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto in = pairs(n);
    std::vector<complexf> out(static_cast<std::size_t>(n));
    const auto convert = SoapySDR::ConverterRegistry::getFunction(SOAPY_SDR_CF32, SOAPY_SDR_CF32);
    if (convert == nullptr) {
        state.SkipWithError("no converter");
        return;
    }
    for (auto _ : state) {
        convert(in.data(), out.data(), static_cast<size_t>(n), 10.0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SoapyRegistry)->Arg(airspyHfPairs)->Arg(airspyPairs)->Name("soapyConverterRegistry");

// The radio with no transceiver and no device: full blocks go to its strand,
// which one worker runs, and end there.
template <class R, class Transfer>
void processAt(benchmark::State& state, std::int32_t rate, std::int32_t n, Transfer transfer)
{
    vc::sothreadPool pool{1};
    auto radio = std::make_shared<R>(std::make_shared<vc::syncTask>(&pool));
    radio->SampleRate.set(rate, false);
    // As the library's callback makes the call: with the reference it holds.
    for (auto _ : state) vc::withCallerReference(*radio, [&] { radio->Process(transfer); });
    const double samples = static_cast<double>(state.iterations()) * n;
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    state.counters["xRealTime"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
}

void BM_AirspyProcess(benchmark::State& state)
{
    auto in = pairs(airspyPairs);
    airspy_transfer t{};
    t.samples = in.data();
    t.sample_count = airspyPairs;
    t.sample_type = AIRSPY_SAMPLE_FLOAT32_IQ;
    processAt<vc::AirspyRadio>(state, 10000000, airspyPairs, t);
}
BENCHMARK(BM_AirspyProcess)->Name("airspyProcessAt10MSps")->UseRealTime();

void BM_AirspyHfProcess(benchmark::State& state)
{
    auto in = pairs(airspyHfPairs);
    airspyhf_transfer_t t{};
    t.samples = reinterpret_cast<airspyhf_complex_float_t*>(in.data());
    t.sample_count = airspyHfPairs;
    processAt<vc::AirspyHFRadio>(state, 912000, airspyHfPairs, t);
}
BENCHMARK(BM_AirspyHfProcess)->Name("airspyhfProcessAt912kSps")->UseRealTime();

} // namespace
