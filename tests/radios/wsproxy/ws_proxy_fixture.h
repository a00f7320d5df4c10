#pragma once
// A websocket radio on a running pool, next to a test server, with the radio's
// report lines recorded and its strand reachable from the test.
#include <chrono>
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
#include "support/ws_test_server.h"

namespace vc::test {

inline audioDeviceDefaults wsNoDevices() { return {0, 0}; }

struct WsProxyFixture : ::testing::Test {
    sothreadPool pool{2, [](std::function<void()> body) { return std::thread(std::move(body)); }};
    std::shared_ptr<WsProxyRadio> radio;
    mutable std::mutex lock;
    std::vector<std::string> lines;

    WsProxyFixture()
    {
        setAudioDefaultsSource(&wsNoDevices);
        radio = std::make_shared<WsProxyRadio>(std::make_shared<syncTask>(&pool));
        radio->statusSink = [this](std::string_view line) {
            std::lock_guard guard(lock);
            lines.emplace_back(line);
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
        using R = decltype(body());
        auto done = std::make_shared<std::promise<R>>();
        auto result = done->get_future();
        radio->queueSeq(setItem(
            [done, body]() mutable {
                if constexpr (std::is_void_v<R>) {
                    body();
                    done->set_value();
                } else {
                    done->set_value(body());
                }
            },
            "test.onStrand"));
        return result.get();
    }

    void startWith(const std::string& uri, std::int32_t remoteId = 0)
    {
        onStrand([this, uri, remoteId] {
            radio->URI.requestSet(uri);
            radio->RemoteID.requestSet(remoteId);
            radio->start();
        });
    }

    std::vector<std::string> report() const
    {
        std::lock_guard guard(lock);
        return lines;
    }
    int countLines(const std::string& prefix) const
    {
        std::lock_guard guard(lock);
        int n = 0;
        for (const auto& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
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
