#pragma once
// A websocket radio on a running pool, next to a test server, with the radio's
// report lines recorded and its strand reachable from the test.
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/radio/vtrx.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "radios/wsproxy/ws_proxy_radio.h"
#include "support/heard_audio.h"
#include "support/on_strand.h"
#include "support/tone_measure.h"
#include "support/ws_test_server.h"

namespace vc::test {

inline audioDeviceDefaults wsNoDevices() { return {0, 0}; }

struct WsProxyFixture : ::testing::Test, heardAudio {
    sothreadPool pool{2};
    std::shared_ptr<WsProxyRadio> radio;
    // A stop does not wait for the connection, whose closing lines may come after
    // the fixture is gone: they land in storage the sink shares.
    struct Lines {
        std::mutex lock;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Lines> recorded = std::make_shared<Lines>();

    WsProxyFixture()
    {
        setAudioDefaultsSource(&wsNoDevices);
        radio = std::make_shared<WsProxyRadio>(std::make_shared<syncTask>(&pool));
        radio->statusSink = [r = recorded](std::string_view line) {
            std::lock_guard guard(r->lock);
            r->lines.emplace_back(line);
        };
    }
    ~WsProxyFixture() override
    {
        if (radio) onStrand([r = radio] { r->stop(); });
        radio.reset();
        setAudioDefaultsSource(nullptr);
    }

    // Runs `body` on the radio's strand and waits for it.
    template <class F>
    auto onStrand(F body) -> decltype(body())
    {
        return onStrandOf(*radio, std::move(body));
    }
    // Runs `body` on `object`'s strand and waits for it.
    template <class F>
    static auto onStrandOf(asyncObject& object, F body) -> decltype(body())
    {
        return test::onStrandOf(object, std::move(body));
    }

    void startWith(const std::string& uri, std::int32_t remoteId = 0)
    {
        onStrand([this, uri, remoteId] {
            radio->URI.requestSet(uri);
            radio->RemoteID.requestSet(remoteId);
            radio->start();
        });
    }

    // Before the start: the radio's first transceiver, at `vfo` in the front
    // end's mode, every block it hears gathered into `audio`.
    std::shared_ptr<vtrx> listenAt(std::int64_t vfo) { return listenOn(*radio, pool, vfo); }
    // Waits until the transceiver has run every block it took.
    void drainAudio(vtrx& v) { onStrandOf(v, [] {}); }

    // What `frames` tone frames 1000 Hz above the listening transceiver leave in
    // `heard`: one audio sample per IQ sample, and from the second half on (long
    // past the filter's start-up) a 1000 Hz tone at the frames' level.
    void expectThousandHertz(int frames, const char* peer)
    {
        std::lock_guard guard(heardLock);
        ASSERT_EQ(audio.size(), 512u * frames);
        const std::size_t from = audio.size() / 2;
        const double hz = test::toneFrequency(audio, from, WsProxyRadio::receiverRate);
        const float level = test::peak(audio, from);
        EXPECT_NEAR(hz, 1000.0, 1.0);
        // The tone's 0.5 through a passband of unit gain.
        EXPECT_NEAR(level, 0.5f, 0.005f);
        std::printf("%s: %.4f Hz, peak %.5f over %zu samples\n", peer, hz, level, audio.size() - from);
    }
    std::vector<std::string> report() const
    {
        std::lock_guard guard(recorded->lock);
        return recorded->lines;
    }
    int countLines(const std::string& prefix) const
    {
        std::lock_guard guard(recorded->lock);
        int n = 0;
        for (const auto& l : recorded->lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    template <class Pred>
    static bool eventually(Pred p, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!p()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return true;
    }

    std::uint64_t chunksOfFirstVtrx()
    {
        return onStrand([this]() -> std::uint64_t {
            return radio->vtrxs().empty() ? 0 : radio->vtrxs().front()->rxChunks();
        });
    }
    std::int32_t remoteIdOf(std::size_t receiver)
    {
        return onStrand([this, receiver] { return radio->receivers[receiver].radioWord1; });
    }
};

} // namespace vc::test
