// queueMsg and Enabled sets on the global strand's thread while the
// transceiver's thread runs demodulate and modulate: the queued message is taken
// whole and the disable request reaches the transceiver's side.
#include "tests/modes/jt/jt_harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vc {
namespace {

TEST(JtModeConcurrency, QueueAndEnableAgainstRunningProcessing)
{
    test::jtBench bench;
    std::atomic<std::int64_t> samples{0};
    const jt::utcTicks start = test::utcAt(2026, 12, 26, 0, 15, 0);
    auto mode = std::make_shared<JTModDemod>(bench.global);
    mode->setClock([&] { return start + samples.load() * 10000000 / 48000; });
    mode->samplesPerBlock.requestSet(4000);
    mode->period.requestSet(2000);
    mode->saveDirectory.requestSet("/nonexistent-vc-dir/");
    mode->samplesPerSymbol.requestSet(64);

    std::atomic<bool> stop{false};
    std::thread transceiver([&] {
        buff<complexf> out(512);
        while (!stop.load()) {
            mode->demodulate(buff<complexf>(512, complexf(0.1f, 0.0f)));
            mode->modulate(buff<complexf>(512), out);
            for (std::uint32_t i = 0; i < out.size(); ++i)
                ASSERT_TRUE(std::isfinite(out[i].real()) && std::abs(out[i]) <= 1.0f);
            samples += 512;
        }
    });
    // Until eight periods of 2 s have gone by on the transceiver's side.
    for (int i = 0; samples.load() < 8 * 2 * 48000; ++i) {
        buff<float> tones(static_cast<std::uint32_t>(1 + i % 40));
        for (std::uint32_t k = 0; k < tones.size(); ++k) tones[k] = static_cast<float>(k % 8);
        const std::int64_t now = samples.load();
        mode->queueMsg(tones, i % 11, static_cast<std::int32_t>(900000 + now * 1000 / 48000));
        if (i % 7 == 0) mode->Enabled.requestSet(i % 14 != 0);
        std::this_thread::yield();
    }
    mode->Enabled.requestSet(true);
    stop = true;
    transceiver.join();
    mode->finishSaves();
    // After the storm the mode still records and starts what is queued.
    buff<complexf> rest(512);
    for (int block = 0; block < 100 && mode->transmitting(); ++block) mode->modulate(buff<complexf>(512), rest);
    ASSERT_FALSE(mode->transmitting());
    buff<float> tones(200, 3.0f);
    const std::int64_t now = samples.load();
    mode->queueMsg(tones, 10, static_cast<std::int32_t>(900000 + now * 1000 / 48000 + 2000));
    bool started = false;
    for (int block = 0; block < 1000 && !started; ++block) {
        mode->demodulate(buff<complexf>(512, complexf(0.1f, 0.0f)));
        samples += 512;
        started = mode->transmitting();
    }
    EXPECT_TRUE(started);
}

} // namespace
} // namespace vc
