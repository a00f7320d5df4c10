#pragma once
// Two or more transceivers on one loop-back test radio under a simulated clock:
// what one transmits comes back into receiver 0, which feeds every transceiver.
// The radio's worker thread is real; the strands are driven here, so each
// block runs through the real transmit and receive chains in order.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "core/radio/mod_demod.h"
#include "core/radio/radio_harness.h"
#include "radios/test/test_radio.h"

namespace vc::test {

inline std::atomic<std::int64_t> loopbackNs{0};
inline std::int64_t loopbackClock() noexcept { return loopbackNs.load(); }

struct loopbackBench {
    ParkedEngine engine;
    std::shared_ptr<TestRadio> radio;
    std::int64_t nowMs = 0;

    loopbackBench()
    {
        loopbackNs = 0;
        radio = std::make_shared<TestRadio>(engine.ownStrand(), &loopbackClock);
    }
    ~loopbackBench()
    {
        if (radio->workerRunning()) radio->stop();
        engine.settle(radio);
        engine.updates();
        engine.pool.runRenderUpdates();
    }

    // A started transceiver at the receiver's frequency with `mode`, whose
    // strand (the global one) is driven with the rest.
    std::shared_ptr<vtrx> add(std::shared_ptr<modDemod> mode)
    {
        engine.extra.push_back(mode);
        radio->addVtrx(TestRadio::receiverFrequency, 0, 0);
        engine.settle(radio);
        auto v = radio->vtrxs().back();
        v->setModulation(std::move(mode));
        v->start();
        engine.settle(radio);
        return v;
    }
    // The receive gain stage at a manual x 1, so that levels read through.
    static void unityGain(const std::shared_ptr<vtrx>& v)
    {
        const auto gain = v->rxagc.get();
        gain->Enabled.set(false, false);
        gain->ManualGain.set(0.0, false);
    }
    void start()
    {
        radio->start();
        settle();
    }
    // Advances the simulated clock `step` ms at a time for `ms`, waiting each step
    // until the worker has accounted for every block due, and running the
    // strands and the front end's queues in between.
    void run(std::int64_t ms, std::int64_t step = 10)
    {
        for (const std::int64_t end = nowMs + ms; nowMs < end;) {
            nowMs += step;
            loopbackNs = nowMs * 1'000'000;
            const std::int64_t due = nowMs * TestRadio::receiverRate / 1000 / TestRadio::blockSamples;
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (radio->blocksDone() != due && std::chrono::steady_clock::now() < limit) {
                settle();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_EQ(radio->blocksDone(), due);
            settle();
        }
    }
    // Runs the strands pass by pass, taking the notices between passes: the
    // queues the front end drains are short.
    void settle()
    {
        for (bool progress = true; progress;) {
            progress = ParkedEngine::pass(radio);
            for (const auto& v : radio->vtrxs()) progress = ParkedEngine::pass(v) || progress;
            for (const auto& o : engine.extra) progress = ParkedEngine::pass(o) || progress;
            engine.updates();
            engine.pool.runRenderUpdates();
        }
    }
};

} // namespace vc::test
