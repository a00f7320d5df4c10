// Receive hand-off: samples written into receiver blocks by fillRxBuffer, each
// full block handed to the radio's strand and from there to 1, 4 or 16
// transceivers on their own strands, in samples per second, beside a plain
// memcpy of the same packets. The distribution runs on a real pool of four
// workers; the feeding thread keeps at most 64 blocks in flight, as a device
// would never run ahead of the engine by more.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "core/radio/radio.h"
#include "core/radio/rx_block_filler.h"
#include "core/radio/vtrx.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"

namespace {

constexpr std::int32_t packet = 126; // samples per call, as in a protocol-1 datagram

std::vector<vc::complexf> source(std::size_t n)
{
    std::vector<vc::complexf> s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = vc::complexf(static_cast<float>(i), -static_cast<float>(i));
    return s;
}

vc::sothreadPool& pool()
{
    static auto* p = new vc::sothreadPool(4);
    return *p;
}

vc::audioDeviceDefaults noDevices() { return {0, 0}; }

class BenchRadio : public vc::Radio {
public:
    explicit BenchRadio(std::shared_ptr<vc::syncTask> strand) : Radio(std::move(strand)) { receivers.append(7000000); }
};

template <class Pred>
void waitUntil(Pred done)
{
    while (!done()) std::this_thread::yield();
}

void BM_MemcpyPeer(benchmark::State& state)
{
    const auto in = source(packet);
    std::vector<vc::complexf> out(512);
    std::size_t pos = 0;
    for (auto _ : state) {
        if (pos + packet > out.size()) pos = 0;
        std::memcpy(out.data() + pos, in.data(), packet * sizeof(vc::complexf));
        pos += packet;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * packet);
}
BENCHMARK(BM_MemcpyPeer);

void BM_FillBlocksOnly(benchmark::State& state)
{
    const auto in = source(packet);
    vc::hwReceiver receiver;
    std::int64_t blocks = 0;
    auto filler = [&](vc::complexf* out, std::int32_t n) { std::memcpy(out, in.data(), n * sizeof(vc::complexf)); };
    for (auto _ : state)
        vc::fillReceiverBlocks(receiver, filler, packet, [&](const vc::buff<vc::complexf>&) { ++blocks; });
    benchmark::DoNotOptimize(blocks);
    state.SetItemsProcessed(state.iterations() * packet);
}
BENCHMARK(BM_FillBlocksOnly);

void BM_FillAndDistribute(benchmark::State& state)
{
    vc::setAudioDefaultsSource(&noDevices);
    spdlog::set_level(spdlog::level::err); // the streams log every id change at info
    const auto listeners = static_cast<int>(state.range(0));
    auto radio = std::make_shared<BenchRadio>(std::make_shared<vc::syncTask>(&pool()));
    for (int i = 0; i < listeners; ++i)
        radio->queueSetItem(vc::setItem([radio, i] { radio->addVtrx(7000000 + 1000 * i, 0, 0); }, "Radio.addVtrx()"));
    waitUntil([&] { return radio->strand()->isScheduled() == false; });
    std::vector<std::shared_ptr<vc::vtrx>> vtrxs;
    radio->queueSetItem(vc::setItem([radio, &vtrxs] { vtrxs = radio->vtrxs(); }, "bench.list"));
    waitUntil([&] { return static_cast<int>(vtrxs.size()) == listeners; });
    const auto received = [&] {
        std::uint64_t sum = 0;
        for (const auto& v : vtrxs) sum += v->rxChunks();
        return sum;
    };
    const std::uint64_t perBlock = static_cast<std::uint64_t>(listeners);
    const vc::hwReceiver& r = radio->receivers[0];

    const auto in = source(packet);
    auto filler = [&](vc::complexf* out, std::int32_t n) { std::memcpy(out, in.data(), n * sizeof(vc::complexf)); };
    const std::uint64_t startReceived = received();
    const std::uint64_t startBlocks = r.blocksCompleted.load();
    std::uint64_t lastBlocks = startBlocks;
    for (auto _ : state) {
        radio->fillRxBuffer(filler, packet, 0);
        const std::uint64_t blocks = r.blocksCompleted.load(std::memory_order_relaxed);
        if (blocks == lastBlocks) continue; // the in-flight count changes only with a block
        lastBlocks = blocks;
        while ((blocks - startBlocks) * perBlock - (received() - startReceived) > 64 * perBlock)
            std::this_thread::yield();
    }
    waitUntil([&] { return (r.blocksCompleted.load() - startBlocks) * perBlock == received() - startReceived; });
    state.SetItemsProcessed(state.iterations() * packet);
    state.counters["blocks"] = static_cast<double>(r.blocksCompleted.load() - startBlocks);

    for (const auto& v : vtrxs) radio->queueSetItem(vc::setItem([radio, v] { radio->removeVtrx(v); }, "bench.remove"));
    waitUntil([&] { return radio->strand()->isScheduled() == false; });
    vc::setAudioDefaultsSource(nullptr);
}
BENCHMARK(BM_FillAndDistribute)->Arg(1)->Arg(4)->Arg(16)->UseRealTime();

} // namespace
