// Transmit: one "txVtrx.modulate" of 126 samples, as a protocol-1 radio asks
// for every packet, on the filtered chunked path (a mode writing a tone, the
// 1536-tap transmit filter once per 512 samples, full level past the ramps),
// with the block handed to the radio's strand. The packet period at 48 kHz is
// 126 / 48000 s = 2.625 ms; the counter of_period is the share of it one call
// takes.
#include <cmath>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "core/radio/mod_demod.h"
#include "core/radio/radio.h"
#include "core/radio/vtrx.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"

namespace {

constexpr double packetPeriodNs = 126.0 / 48000.0 * 1e9;

class ToneMode : public vc::modDemod {
public:
    using modDemod::modDemod;
    void modulate(vc::buff<vc::complexf>, vc::buff<vc::complexf> out) override
    {
        for (vc::complexf& z : out) {
            z = vc::complexf(0.5f * std::cos(phase_), 0.5f * std::sin(phase_));
            phase_ = std::fmod(phase_ + 0.147f, 6.2831853f);
        }
    }

private:
    float phase_ = 0.0f;
};

class DroppingRadio : public vc::Radio {
public:
    explicit DroppingRadio(std::shared_ptr<vc::syncTask> strand) : Radio(std::move(strand))
    {
        receivers.append(7000000);
        canTransmit.requestSet(true);
    }
    void transmit(vc::buff<vc::complexf> samples) override { benchmark::DoNotOptimize(samples.data()); }
    void startRadio() override {}
};

vc::audioDeviceDefaults noDevices() { return {0, 0}; }

void BM_Modulate126Filtered(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::err);
    vc::setAudioDefaultsSource(&noDevices);
    // A pool whose workers never run: this thread drives every strand itself.
    vc::sothreadPool pool{1, [](std::function<void()>) { return std::thread([] {}); }};
    const auto global = std::make_shared<vc::syncTask>(&pool);
    const auto radio = std::make_shared<DroppingRadio>(std::make_shared<vc::syncTask>(&pool));
    radio->addVtrx(7074000, 0, 0);
    const auto v = radio->vtrxs().front();
    const auto settle = [&] {
        while (radio->strand()->isScheduled() || v->strand()->isScheduled()) {
            if (radio->strand()->isScheduled()) radio->strand()->processSeqQueue(radio);
            if (v->strand()->isScheduled()) v->strand()->processSeqQueue(v);
        }
    };
    settle();
    v->setModulation(std::make_shared<ToneMode>(global));
    radio->start();
    v->ptt.requestSet(true);
    settle();
    for (int i = 0; i < 20; ++i) v->modulate(126); // past the lead and the rise
    settle();
    for (auto _ : state) {
        v->modulate(126);
        radio->strand()->processSeqQueue(radio); // the block reaches the radio
    }
    state.SetItemsProcessed(state.iterations() * 126);
    state.counters["of_period"] = benchmark::Counter(static_cast<double>(state.iterations()) * packetPeriodNs * 1e-9,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    v->ptt.requestSet(false);
    settle();
    vc::setAudioDefaultsSource(nullptr);
}
BENCHMARK(BM_Modulate126Filtered);

} // namespace
