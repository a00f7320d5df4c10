// Receive latency, from the radio's fillRxBuffer to a JACK server's graph: a
// transceiver with an unbound proxy mode plays a 48 kHz receiver's tone burst
// through its output stream (PortAudio on JACK); a JACK client of ours reads the
// engine's output port and stamps the first frame of the burst. Both stamps are
// JACK's clock (jack_get_time at the feed, and at the start of the listener's
// cycle plus the frame's offset in it). The feed runs
// in real time, 512 samples per 10.67 ms, and the burst starts after 3 s so that
// the ring's fill and rate matching have settled.
//
// Needs a JACK server, normally the dummy one of tools/jack_server.sh (period
// 256 frames), named by JACK_DEFAULT_SERVER; without one the benchmark reports
// an error. Counters: "latency_ms", and for reference the parts that follow from
// the design: the receive filter's half length (16.0 ms at 48 kHz) and the
// ring's target fill. The burst's first sample comes in a whole 512-sample
// block; a radio that delivers smaller packets keeps the first sample of each
// block waiting up to 10.7 ms more while the block fills.
#include <jack/jack.h>
#include <pa_jack.h>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <thread>

#include "core/audio/audio_device_tables.h"
#include "core/audio/audio_ring.h"
#include "core/audio/portaudio_provider.h"
#include "core/radio/proxy_mod_demod.h"
#include "core/radio/radio.h"
#include "core/radio/vtrx.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"

namespace {

using namespace std::chrono_literals;

class BenchRadio : public vc::Radio {
public:
    explicit BenchRadio(std::shared_ptr<vc::syncTask> strand) : Radio(std::move(strand))
    {
        if (vc::hwReceiver* r = receivers.append(14000000)) r->sampleRate = 48000;
    }
};

// Our JACK client: one input port; the process callback stamps the first frame
// above the threshold.
struct Listener {
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::atomic<bool> armed{false};
    std::atomic<jack_time_t> heard{0};

    static int process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<Listener*>(arg);
        const auto* x = static_cast<const float*>(jack_port_get_buffer(self->port, frames));
        if (!self->armed.load() || self->heard.load() != 0) return 0;
        // The cycle's start on JACK's clock; frame i follows it by i frame periods.
        const jack_time_t start = jack_get_time();
        const double frameUs = 1e6 / jack_get_sample_rate(self->client);
        for (jack_nframes_t i = 0; i < frames; ++i) {
            if (std::abs(x[i]) > 0.05f) {
                self->heard.store(start + static_cast<jack_time_t>(i * frameUs));
                break;
            }
        }
        return 0;
    }
};

template <class Pred>
bool waitFor(vc::sothreadPool& pool, Pred done, std::chrono::milliseconds timeout = 10s)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        pool.runUpdates();
        pool.runRenderUpdates();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void ReceiveLatency(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::err);
    Listener listener;
    listener.client = jack_client_open("vc_latency", JackNoStartServer, nullptr);
    if (listener.client == nullptr) {
        state.SkipWithError("no JACK server (start one with tools/jack_server.sh, set JACK_DEFAULT_SERVER)");
        return;
    }
    listener.port = jack_port_register(listener.client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(listener.client, &Listener::process, &listener);
    jack_activate(listener.client);

    auto provider = std::make_shared<vc::PortAudioAudioProvider>();
    auto tables = std::make_shared<vc::audioDeviceTables>(provider);
    vc::publishAudioDevices(tables);
    vc::sothreadPool pool{2};
    auto global = std::make_shared<vc::syncTask>(&pool);
    auto radio = std::make_shared<BenchRadio>(std::make_shared<vc::syncTask>(&pool));
    std::atomic<bool> added{false};
    radio->queueSetItem(vc::setItem(
        [radio, &added] {
            radio->addVtrx(14001000, 0, 0);
            added.store(true);
        },
        "Radio.addVtrx()"));
    waitFor(pool, [&] { return added.load(); });
    std::shared_ptr<vc::vtrx> v;
    std::atomic<bool> listed{false};
    radio->queueSetItem(vc::setItem(
        [&] {
            v = radio->vtrxs().front();
            listed.store(true);
        },
        "test.list"));
    waitFor(pool, [&] { return listed.load(); });
    auto mode = std::make_shared<vc::proxyModDemod>(global);
    std::atomic<bool> ready{false};
    v->queueSetItem(vc::setItem(
        [&] {
            v->setModulation(mode);
            v->audioOutput.requestSet(1);
            v->start();
            ready.store(true);
        },
        "test.start"));
    waitFor(pool, [&] { return ready.load(); });

    // The engine's output port appears once the stream has audio: the feed connects
    // its right channel to our port as soon as it is there.
    const char* paName = nullptr;
    PaJack_GetClientName(&paName);
    std::string pattern = "^";
    pattern += paName ? paName : "";
    pattern += ":out";
    std::string target = jack_get_client_name(listener.client);
    target += ":in";
    bool connected = false;
    const auto connect = [&] {
        const char** ports = jack_get_ports(listener.client, pattern.c_str(), nullptr, JackPortIsOutput);
        if (ports == nullptr) return;
        if (ports[0] != nullptr && ports[1] != nullptr) {
            connected = jack_connect(listener.client, ports[1], target.c_str()) == 0;
        }
        jack_free(ports);
    };
    double latencyMs = 0.0;
    for (auto _ : state) {
        const double step = 2.0 * std::numbers::pi * 3000.0 / 48000.0;
        std::uint64_t clock = 0;
        const std::uint64_t burstAt = 281 * 512; // 3 s, on a packet boundary
        jack_time_t burstStamp = 0;
        auto due = std::chrono::steady_clock::now();
        for (std::uint64_t fed = 0; fed < 5 * 48000; fed += 512) {
            due += std::chrono::microseconds(10667);
            std::this_thread::sleep_until(due);
            if (!connected) connect();
            if (fed == burstAt) {
                if (!connected) break;
                burstStamp = jack_get_time();
                listener.armed.store(true);
            }
            radio->fillRxBuffer(
                [&](vc::complexf* out, std::int32_t n) {
                    for (std::int32_t i = 0; i < n; ++i, ++clock) {
                        const float a = clock >= burstAt ? 0.1f : 0.0f;
                        out[i] = std::polar(a, static_cast<float>(std::fmod(step * clock, 2 * std::numbers::pi)));
                    }
                },
                512, 0);
            pool.runUpdates();
            pool.runRenderUpdates();
        }
        const jack_time_t heard = listener.heard.load();
        if (!connected) {
            state.SkipWithError("the engine's output port did not appear");
            break;
        }
        if (heard == 0) {
            state.SkipWithError("the burst never reached the port");
            break;
        }
        latencyMs = static_cast<double>(heard - burstStamp) / 1000.0;
    }
    state.counters["latency_ms"] = latencyMs;
    state.counters["filter_ms"] = 767.5 / 48.0;
    state.counters["ring_target_ms"] = vc::audioIO::initialLatency / 48.0;
    state.counters["jack_period_ms"] = jack_get_buffer_size(listener.client) / (jack_get_sample_rate(listener.client) / 1000.0);

    std::atomic<bool> stopped{false};
    v->queueSetItem(vc::setItem(
        [&] {
            v->stop();
            stopped.store(true);
        },
        "test.stop"));
    waitFor(pool, [&] { return stopped.load(); });
    v.reset();
    jack_client_close(listener.client);
    vc::withdrawAudioDevices(tables.get());
    provider->Close();
}
BENCHMARK(ReceiveLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
