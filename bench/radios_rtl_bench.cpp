// The RTL radio's unsigned 8-bit converter on a 32768-byte read buffer beside a
// plain per-sample loop of the same arithmetic and SoapySDR's own CU8 -> CF32
// converter (no peak); and the read callback's whole work (converter and
// Radio::fillRxBuffer into receiver 0 at 3.2 MS/s) in multiples of real time on
// one core, beside the plain loop feeding the same blocks.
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
#include "radios/rtl/cu8_converter.h"
#include "radios/rtl/rtl_radio.h"

namespace {

using vc::complexf;

constexpr std::uint32_t bufferBytes = vc::RTLRadio::readBufferBytes;
constexpr std::int32_t pairs = bufferBytes / 2;
constexpr double rate = 3200000.0;

std::vector<unsigned char> dongleBytes()
{
    std::vector<unsigned char> bytes(bufferBytes);
    std::mt19937 rng(5);
    for (auto& b : bytes) b = static_cast<unsigned char>(rng());
    return bytes;
}

std::int32_t plainCu8(const unsigned char* in, complexf* out, std::int32_t n, float scale)
{
    std::int32_t peak = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t i = in[2 * k] - 128;
        const std::int32_t q = in[2 * k + 1] - 128;
        if (std::abs(i) > peak) peak = std::abs(i);
        out[k] = complexf(static_cast<float>(i) * scale, static_cast<float>(q) * scale);
    }
    return peak;
}

void counters(benchmark::State& state)
{
    const double samples = static_cast<double>(state.iterations()) * pairs;
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    state.counters["xRealTimeAt3.2MSps"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
}

void BM_Cu8(benchmark::State& state)
{
    const auto in = dongleBytes();
    std::vector<complexf> out(pairs);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vc::convertCu8(in.data(), out.data(), pairs, 1.0f / 128.0f));
        benchmark::ClobberMemory();
    }
    counters(state);
}
BENCHMARK(BM_Cu8)->Name("cu8Converter");

void BM_PlainCu8(benchmark::State& state)
{
    const auto in = dongleBytes();
    std::vector<complexf> out(pairs);
    for (auto _ : state) {
        benchmark::DoNotOptimize(plainCu8(in.data(), out.data(), pairs, 1.0f / 128.0f));
        benchmark::ClobberMemory();
    }
    counters(state);
}
BENCHMARK(BM_PlainCu8)->Name("plainLoop");

void BM_SoapyCu8(benchmark::State& state)
{
    const auto in = dongleBytes();
    std::vector<complexf> out(pairs);
    const auto convert = SoapySDR::ConverterRegistry::getFunction(SOAPY_SDR_CU8, SOAPY_SDR_CF32);
    if (convert == nullptr) {
        state.SkipWithError("no converter");
        return;
    }
    for (auto _ : state) {
        convert(in.data(), out.data(), pairs, 1.0 / 128.0);
        benchmark::ClobberMemory();
    }
    counters(state);
}
BENCHMARK(BM_SoapyCu8)->Name("soapyConverterRegistryCU8");

vc::sothreadPool& pool()
{
    static auto* p = new vc::sothreadPool{1};
    return *p;
}

// The read callback's body on a stopped radio whose receiver 0 runs at 3.2 MS/s
// and has no transceiver: full blocks go to its strand and end there.
void BM_Process(benchmark::State& state)
{
    auto radio = std::make_shared<vc::RTLRadio>(std::make_shared<vc::syncTask>(&pool()));
    radio->SampleRate.set(static_cast<std::int32_t>(rate), false);
    radio->BalanceIQ.set(false, false);
    const auto in = dongleBytes();
    for (auto _ : state) radio->Process(in.data(), bufferBytes);
    counters(state);
}
BENCHMARK(BM_Process)->Name("cu8AndFillRxBuffer")->UseRealTime();

class benchRadio : public vc::Radio {
public:
    explicit benchRadio(std::shared_ptr<vc::syncTask> strand) : Radio(std::move(strand))
    {
        if (vc::hwReceiver* r = receivers.append(100000000)) r->sampleRate = static_cast<std::int32_t>(rate);
    }
};

void BM_PlainFill(benchmark::State& state)
{
    auto radio = std::make_shared<benchRadio>(std::make_shared<vc::syncTask>(&pool()));
    const auto in = dongleBytes();
    for (auto _ : state) {
        const unsigned char* next = in.data();
        radio->fillRxBuffer(
            [&next](complexf* out, std::int32_t n) {
                benchmark::DoNotOptimize(plainCu8(next, out, n, 1.0f / 128.0f));
                next += 2 * n;
            },
            pairs, 0);
    }
    counters(state);
}
BENCHMARK(BM_PlainFill)->Name("plainLoopAndFillRxBuffer")->UseRealTime();

} // namespace
