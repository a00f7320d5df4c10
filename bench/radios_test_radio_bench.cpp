// The loop-back radio with eight transceivers on a real pool, run for ten
// simulated minutes on an injected clock (each simulated second takes one of
// the worker's 10 ms wake-ups): receiver 0 gets silence, or while the first
// transceiver is keyed (half of every minute) its own transmission back. The
// counters give the resident anonymous memory after the first minute and at
// the end, and the growth between them.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "core/radio/mod_demod.h"
#include "core/radio/vtrx.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "platform/process_memory.h"
#include "radios/test/test_radio.h"

namespace {

std::atomic<std::int64_t> simulatedNs{0};
std::int64_t simulatedClock() noexcept { return simulatedNs.load(); }

vc::audioDeviceDefaults noDevices() { return {0, 0}; }

class ToneMode : public vc::modDemod {
public:
    using modDemod::modDemod;
    vc::buff<float> demodulate(vc::buff<vc::complexf> iq) override
    {
        vc::buff<float> audio(iq.size());
        for (std::uint32_t i = 0; i < iq.size(); ++i) audio[i] = iq[i].real();
        return audio;
    }
    void modulate(vc::buff<vc::complexf>, vc::buff<vc::complexf> out) override
    {
        for (vc::complexf& z : out) z = vc::complexf(0.5f, 0.0f);
    }
};

double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

template <class Pred>
void waitUntil(Pred done)
{
    while (!done()) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void BM_TestRadioEightTransceiversTenMinutes(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::err);
    vc::setAudioDefaultsSource(&noDevices);
    static auto* pool = new vc::sothreadPool(4);
    const auto global = std::make_shared<vc::syncTask>(pool);
    for (auto _ : state) {
        simulatedNs = 0;
        auto radio = std::make_shared<vc::TestRadio>(std::make_shared<vc::syncTask>(pool), &simulatedClock);
        const auto onStrand = [&](auto body) {
            std::atomic<bool> done{false};
            radio->queueSetItem(vc::setItem([&] {
                body();
                done = true;
            }, "bench.request"));
            waitUntil([&] { return done.load(); });
        };
        onStrand([&] {
            for (int i = 0; i < 8; ++i) radio->addVtrx(14000000 - 1000 * i, 0, i);
        });
        std::vector<std::shared_ptr<vc::vtrx>> vtrxs;
        onStrand([&] { vtrxs = radio->vtrxs(); });
        for (const auto& v : vtrxs) {
            auto mode = std::make_shared<ToneMode>(global);
            std::atomic<bool> done{false};
            v->queueSetItem(vc::setItem([&, v, mode] {
                v->setModulation(mode);
                v->start();
                done = true;
            }, "bench.setup"));
            waitUntil([&] { return done.load(); });
        }
        onStrand([&] { radio->start(); });
        std::size_t afterMinute = 0;
        for (std::int64_t s = 1; s <= 600; ++s) {
            if (s % 60 == 1 || s % 60 == 31) {
                const bool on = s % 60 == 1;
                const auto& v = vtrxs.front();
                v->queueSetItem(vc::setItem([v, on] { v->ptt.requestSet(on); }, "vtrx.ptt.set"));
            }
            simulatedNs = s * 1'000'000'000;
            const std::int64_t due = s * 1000 * 48 / 512;
            waitUntil([&] { return radio->blocksDone() == due; });
            // The transceivers keep up before the clock moves on, as they do in real time.
            waitUntil([&] {
                for (const auto& v : vtrxs)
                    if (v->strand()->isScheduled()) return false;
                return !radio->strand()->isScheduled();
            });
            pool->runUpdates();
            pool->runRenderUpdates();
            if (s == 60) afterMinute = vc::platform::residentAnonymousBytes();
        }
        const std::size_t end = vc::platform::residentAnonymousBytes();
        onStrand([&] { radio->stop(); });
        state.counters["RssAnon_1min_MiB"] = mib(afterMinute);
        state.counters["RssAnon_10min_MiB"] = mib(end);
        state.counters["growth_MiB"] = mib(end - std::min(end, afterMinute));
        state.counters["blocks"] = static_cast<double>(radio->receivers[0].blocksCompleted.load());
        state.counters["dropped"] = static_cast<double>(radio->droppedBlocks());
        vtrxs.clear();
        radio.reset();
    }
    vc::setAudioDefaultsSource(nullptr);
}
BENCHMARK(BM_TestRadioEightTransceiversTenMinutes)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
