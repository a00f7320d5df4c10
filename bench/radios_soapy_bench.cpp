// The SoapySDR radio's stream converters: the block's loop against the plain
// per-sample loop of the same arithmetic and SoapySDR's own ConverterRegistry
// (its conversion to CF32 times a scaler, no peak), on 4096-pair batches; and
// a converter feeding Radio::fillRxBuffer at 20 MS/s, the comms thread's whole
// per-sample work, in multiples of real time on one core.
#include <SoapySDR/ConverterRegistry.hpp>
#include <SoapySDR/Formats.hpp>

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
#include "radios/soapy/sample_converters.h"

namespace {

using vc::complexf;
using vc::soapyFormat;

constexpr std::int32_t batch = 4096;

struct formatInfo {
    soapyFormat format;
    const char* wire;
    // Full-scale magnitude in the format's own units: 128 for the 8-bit codes, 1.0 for floats. The
    // converters take it beside the output scale, which stays 1e-3 for each format.
    double fullScale;
};

// The row number is the benchmark argument, so the 0 to 3 ranges in the registrations below must
// change along with this table.
const formatInfo formats[] = {{soapyFormat::cs8, SOAPY_SDR_CS8, 128.0},
                              {soapyFormat::cs16, SOAPY_SDR_CS16, 32768.0},
                              {soapyFormat::cu8, SOAPY_SDR_CU8, 128.0},
                              {soapyFormat::cf32, SOAPY_SDR_CF32, 1.0}};

// The fixed seed gives each benchmark of a format the same input, which keeps their times
// comparable.
std::vector<unsigned char> wireBytes(soapyFormat f)
{
    std::vector<unsigned char> bytes(vc::pairBytes(f) * batch);
    std::mt19937 rng(3);
    // Arbitrary bytes read as floats could be NaN, infinite or denormal and distort the timing, so
    // values are drawn from -1 to 1 instead.
    if (f == soapyFormat::cf32) {
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            const float v = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
            std::memcpy(&bytes[i], &v, 4);
        }
    } else {
        // Keeps the low eight bits of each draw; any byte pattern is a valid integer code.
        for (auto& b : bytes) b = static_cast<unsigned char>(rng());
    }
    return bytes;
}

// Plain is a template parameter, so the choice of loop is made at compile time and adds no branch
// to the timed code.
template <bool Plain>
void BM_Convert(benchmark::State& state)
{
    const formatInfo& f = formats[state.range(0)];
    const bool swap = state.range(1) != 0;
    const auto in = wireBytes(f.format);
    std::vector<complexf> out(batch);
    for (auto _ : state) {
        double peak = Plain ? vc::convertSamplesScalar(f.format, swap, in.data(), out.data(), batch, 1e-3f, f.fullScale)
                            : vc::convertSamples(f.format, swap, in.data(), out.data(), batch, 1e-3f, f.fullScale);
        benchmark::DoNotOptimize(peak);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.SetLabel(std::string(f.wire) + (swap ? " swapped" : ""));
}
BENCHMARK(BM_Convert<false>)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Name("converter");
BENCHMARK(BM_Convert<true>)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Name("plainLoop");

void BM_SoapyRegistry(benchmark::State& state)
{
    const formatInfo& f = formats[state.range(0)];
    const auto in = wireBytes(f.format);
    std::vector<complexf> out(batch);
    // Looked up before the loop so that only the conversion is timed. A null result must return
    // here, since the loop would call through it.
    const auto convert = SoapySDR::ConverterRegistry::getFunction(f.wire, SOAPY_SDR_CF32);
    if (convert == nullptr) {
        state.SkipWithError("no converter");
        return;
    }
    for (auto _ : state) {
        convert(in.data(), out.data(), batch, 1e-3);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.SetLabel(f.wire);
}
BENCHMARK(BM_SoapyRegistry)->DenseRange(0, 3)->Name("soapyConverterRegistry");

// A radio whose receiver 0 runs at 20 MS/s and has no transceiver: full blocks
// go to its strand, which one worker runs, and end there.
class benchRadio : public vc::Radio {
public:
    explicit benchRadio(std::shared_ptr<vc::syncTask> strand) : Radio(std::move(strand))
    {
        if (vc::hwReceiver* r = receivers.append(100000000)) r->sampleRate = 20000000;
    }
};

void BM_ConvertAndFill(benchmark::State& state)
{
    const formatInfo& f = formats[state.range(0)];
    // Declared before the radio, so it is destroyed after the radio whose strand points to it.
    vc::sothreadPool pool{1};
    auto radio = std::make_shared<benchRadio>(std::make_shared<vc::syncTask>(&pool));
    const auto in = wireBytes(f.format);
    for (auto _ : state) {
        // Made anew for each batch: the callback receives only an output pointer and a count, so
        // the converter itself has to keep the read position.
        vc::batchConverter convert(f.format, false, in.data(), 1e-3f, f.fullScale);
        radio->fillRxBuffer([&convert](complexf* out, std::int32_t n) { convert(out, n); }, batch, 0);
        benchmark::DoNotOptimize(convert.peak());
    }
    // Samples over 20e6 is seconds of signal, which kIsRate divides by elapsed time. One batch is
    // 204.8 us of signal, so an iteration of 20.48 us reads as 10.
    const double samples = static_cast<double>(state.iterations()) * batch;
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    state.counters["xRealTimeAt20MSps"] =
        benchmark::Counter(samples / 20e6, benchmark::Counter::kIsRate);
    state.SetLabel(f.wire);
}
BENCHMARK(BM_ConvertAndFill)->DenseRange(0, 3)->Name("converterAndFillRxBuffer")->UseRealTime();

} // namespace
