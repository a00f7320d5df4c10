#pragma once
// A protocol-2 radio on a running pool beside a simulated board of its own on
// the test's own loop-back address, and the waits a test needs.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "radios/hpsdr2/hpsdr_np_radio.h"
#include "support/loopback_address.h"
#include "support/on_strand.h"
#include "support/pool_wait.h"
#include "tools/hpsdr-sim/hpsdr_p2_sim.h"

namespace vc::test {

inline audioDeviceDefaults hpsdrNpNoDevices() { return {0, 0}; }

// The board on 127.43.x.y; a stranger uses the same x.y under 127.44.
inline constexpr int boardNet = 43;
inline constexpr int strangerNet = 44;

struct HpsdrNpFixture : ::testing::Test {
    sothreadPool pool{2};
    HpsdrP2Sim sim{loopbackForThisTest(boardNet)};
    std::shared_ptr<HpsdrNpRadio> radio;

    HpsdrNpFixture()
    {
        setAudioDefaultsSource(&hpsdrNpNoDevices);
        radio = std::make_shared<HpsdrNpRadio>(std::make_shared<syncTask>(&pool));
        radio->ipAddress.requestSet(sim.address());
    }
    ~HpsdrNpFixture() override
    {
        if (radio && radio->running()) onStrand([r = radio] { r->stop(); });
        radio.reset();
        setAudioDefaultsSource(nullptr);
    }

    template <class F>
    auto onStrand(F body) -> decltype(body())
    {
        return onStrandOf(*radio, std::move(body));
    }

    // Started, with the four packets of the start in.
    void start()
    {
        ASSERT_TRUE(sim.listening()) << sim.address();
        const std::size_t before = sim.commandCount();
        onStrand([this] { radio->start(); });
        ASSERT_TRUE(sim.waitForCommands(before + 4));
    }

    template <class Pred>
    bool eventually(Pred p)
    {
        return waitFor(pool, std::move(p));
    }

    // Waits until the radio has handled everything the board sent before: a
    // status datagram queued behind it comes through last.
    void drain()
    {
        sim.flush();
        const bool overload = !radio->adcOvl.get();
        sim.setOverload(overload);
        sim.sendStatus();
        ASSERT_TRUE(eventually([&] { return onStrand([this] { return radio->adcOvl.get(); }) == overload; }));
    }

    // The last packet the board got on `port`.
    std::vector<std::uint8_t> lastTo(std::uint16_t port)
    {
        const auto c = sim.commandsTo(port);
        return c.empty() ? std::vector<std::uint8_t>() : c.back().bytes;
    }
};

} // namespace vc::test
