#pragma once
// A protocol-1 radio on a running pool beside a simulated board of its own on a
// loop-back address chosen from the test's name (CTest runs tests of one
// executable side by side), and the waits a test needs.
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "radios/hpsdr1/hpsdr_radio.h"
#include "support/loopback_address.h"
#include "support/on_strand.h"
#include "tools/hpsdr-sim/hpsdr_sim.h"

namespace vc::test {

inline audioDeviceDefaults hpsdrNoDevices() { return {0, 0}; }

struct HpsdrFixture : ::testing::Test {
    sothreadPool pool{2};
    HpsdrSim sim{loopbackForThisTest()};
    std::shared_ptr<HpsdrRadio> radio;

    HpsdrFixture()
    {
        setAudioDefaultsSource(&hpsdrNoDevices);
        radio = std::make_shared<HpsdrRadio>(std::make_shared<syncTask>(&pool));
        radio->ipAddress.requestSet(sim.address());
    }
    ~HpsdrFixture() override
    {
        if (radio && radio->running()) onStrand([r = radio] { r->stop(); });
        radio.reset();
        setAudioDefaultsSource(nullptr);
    }

    template <class F>
    static auto onStrandOf(asyncObject& object, F body) -> decltype(body())
    {
        return test::onStrandOf(object, std::move(body));
    }
    template <class F>
    auto onStrand(F body) -> decltype(body())
    {
        return onStrandOf(*radio, std::move(body));
    }

    void start()
    {
        ASSERT_TRUE(sim.listening()) << sim.address();
        onStrand([this] { radio->start(); });
    }

    template <class Pred>
    bool eventually(Pred p, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!p()) {
            if (std::chrono::steady_clock::now() > end) return false;
            pool.runUpdates();
            pool.runRenderUpdates();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return true;
    }

    // The control words of packets from sequence `from` on.
    std::vector<simControlWord> wordsFrom(std::uint32_t from)
    {
        std::vector<simControlWord> out;
        for (const auto& w : sim.words())
            if (w.packet >= from) out.push_back(w);
        return out;
    }
};

} // namespace vc::test
