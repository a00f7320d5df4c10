// The audio paths that run per block: one output callback mixing eight rings
// (against the plain copy-and-add it has to do at least), and one ring write of
// a 512-frame block, at rate 1 and through the rate-matching writer.
#include "core/audio/audio_output_device.h"
#include "core/audio/audio_provider.h"
#include "core/audio/audio_ring.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace vc;

// A provider that opens nothing: the benchmark calls the device itself.
class quietProvider final : public AudioProvider {
public:
    quietProvider()
    {
        outputs_.push_back({0, "None", -1, 48000, 2});
        outputs_.push_back({1, "bench", 0, 48000, 2});
    }
    void Close() override {}
    void OpenOutput(int, std::shared_ptr<AudioProducer>) override {}
    void OpenInput(int, std::shared_ptr<AudioConsumer>) override {}
    void CloseInput(int, audioStreamTag) override {}
    void CloseOutput(int, audioStreamTag) override {}
};

constexpr int callbackFrames = 256;
constexpr int ringCount = 8;

void BM_render8Rings(benchmark::State& state)
{
    auto provider = std::make_shared<quietProvider>();
    auto device = std::make_shared<AudioOutputDevice>("bench", 1, 48000, 2, provider);
    std::vector<std::shared_ptr<audioIO>> rings;
    for (int i = 0; i < ringCount; ++i) {
        rings.push_back(std::make_shared<audioIO>());
        device->addStream(rings.back());
    }
    std::vector<float> out(callbackFrames * 2);
    double time = 1.0;
    device->produce(out.data(), callbackFrames, time); // takes the attach commands
    for (auto _ : state) {
        time += callbackFrames / 48000.0;
        device->produce(out.data(), callbackFrames, time);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * callbackFrames);
    state.counters["rings"] = ringCount;
}
BENCHMARK(BM_render8Rings);

// What mixing eight rings costs at the least: copy the first, add the others,
// clear what was read.
void BM_plainMix8Baseline(benchmark::State& state)
{
    const std::size_t n = callbackFrames * 2;
    std::vector<std::vector<float>> sources(ringCount, std::vector<float>(n, 0.0f));
    std::vector<float> out(n);
    for (auto _ : state) {
        std::memcpy(out.data(), sources[0].data(), n * sizeof(float));
        std::memset(sources[0].data(), 0, n * sizeof(float));
        for (int r = 1; r < ringCount; ++r) {
            float* s = sources[static_cast<std::size_t>(r)].data();
            for (std::size_t i = 0; i < n; ++i) out[i] += s[i];
            std::memset(s, 0, n * sizeof(float));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * callbackFrames);
}
BENCHMARK(BM_plainMix8Baseline);

void BM_ringWrite(benchmark::State& state, bool useResampler)
{
    audioIO io;
    buff<float> block(512);
    for (std::uint32_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(std::sin(i * 0.1));
    for (int i = 0; i < 40; ++i) io.write(block, useResampler, false, 0.5f);
    // No reader runs: the writer runs ahead and jumps back now and then, which
    // costs no more than a write in place.
    for (auto _ : state) {
        io.write(block, useResampler, false, 0.5f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK_CAPTURE(BM_ringWrite, rate1, false);
BENCHMARK_CAPTURE(BM_ringWrite, resampling, true);

} // namespace
