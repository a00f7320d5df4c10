// Mode changes on the global strand while the transceiver's strand processes:
// the reopen replaces the modem and every buffer the processing uses.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "freedv_link_harness.h"

namespace vc {
namespace {

using namespace vc::test;

TEST(FreeDVConcurrency, ModeSetsWhileBothDirectionsProcess)
{
    ParkedEngine engine;
    auto m = makeFreeDV(engine, 7);
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread processing([&] {
        buff<complexf> mic(512, complexf(0.1f, 0.1f)), out(512);
        while (!done.load()) {
            m->modulate(mic, out);
            const buff<float> audio = m->demodulate(out);
            ASSERT_EQ(audio.size(), 512u);
            blocks.fetch_add(1);
        }
    });
    const int modes[] = {0, 8, 13, 3, 7, 16, 5, 6, 4};
    for (int round = 0; round < 3; ++round)
        for (int mode : modes) {
            const int before = blocks.load();
            m->Mode.requestSet(mode);
            EXPECT_EQ(m->openModem(), mode);
            while (blocks.load() < before + 2) std::this_thread::yield();
        }
    done.store(true);
    processing.join();
}

} // namespace
} // namespace vc
