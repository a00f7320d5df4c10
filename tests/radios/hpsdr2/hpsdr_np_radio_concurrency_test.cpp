// The radio's strand, its transceivers' strands, the network thread and the
// simulated board's thread together: four DDCs stream while front-end threads
// add, remove and retune transceivers, change the rate, stop and start.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/radio/vtrx.h"
#include "frame/objects/set_item.h"
#include "hpsdr_np_fixture.h"

namespace vc::test {
namespace {

using Streaming = HpsdrNpFixture;

// Both threads only queue work, so the radio's state changes on its strand while the threads race
// over the order of the tasks. The checks at the end ask that the stream survived, not for any
// particular set of transceivers.
TEST_F(Streaming, FourDdcsAgainstFrontEndAddsRemovesRetunesRatesStartsAndStops)
{
    radio->maxHwReceivers.requestSet(4);
    sim.addTone({7074000.0, 0.1});
    sim.setNoise(1e-3);
    onStrand([this] {
        radio->SampleRate.requestSet(192000);
        for (const std::int64_t f : {7074000, 10136000, 14074000, 18100000}) radio->addVtrx(f, 0, 0);
    });
    start();
    ASSERT_TRUE(eventually([&] { return radio->ddcDatagrams() > 400; }));
    ASSERT_EQ(sim.enabledMask(), 0xFu);

    std::atomic<bool> done{false};
    // The tasks capture the fixture by plain pointer, so they must have run before it is
    // destroyed. Both threads are joined, and a later onStrand() call queues behind their tasks.
    const auto request = [this](std::function<void()> body, const char* name) { radio->queueSeq(setItem(std::move(body), name)); };
    std::thread tuner([&] {
        for (int k = 0; k < 200 && !done.load(); ++k) {
            request(
                [this, k] {
                    const auto& list = radio->vtrxs();
                    if (list.empty()) return;
                    const auto v = list[static_cast<std::size_t>(k) % list.size()];
                    // The pick runs on the radio's strand, where the list changes, but the retune
                    // runs on the transceiver's own. It can therefore come after the front end has
                    // removed that transceiver.
                    v->queueSeq(setItem([v, k] { v->vfo.requestSet(7000000 + 1000 * (k % 50)); }, "test.retune"));
                },
                "test.pick");
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    std::thread frontEnd([&] {
        const std::int32_t rates[] = {48000, 96000, 192000, 384000};
        for (int k = 0; k < 60; ++k) {
            request([this, k] { radio->addVtrx(14000000 + 5000 * k, 0, 0); }, "test.add");
            request(
                [this] {
                    // Each turn adds one and takes the front one away above four, so the original
                    // transceivers are replaced while their DDCs stream.
                    if (radio->vtrxs().size() > 4) radio->removeVtrx(radio->vtrxs().front());
                },
                "test.remove");
            request([this, r = rates[k % 4]] { radio->SampleRate.requestSet(r); }, "test.rate");
            // True for k = 7, 22, 37 and 52. The start is queued after its stop, so the radio ends
            // up running.
            if (k % 15 == 7) {
                request([this] { radio->stop(); }, "test.stop");
                request([this] { radio->start(); }, "test.start");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    frontEnd.join();
    done.store(true);
    tuner.join();
    // 400 more datagrams after the threads are gone show that the stream came back after the last
    // restart.
    const std::uint64_t before = radio->ddcDatagrams();
    ASSERT_TRUE(eventually([&] { return radio->ddcDatagrams() > before + 400; }));
    onStrand([this] { radio->stop(); });
    EXPECT_EQ(sim.faults(), 0);
    EXPECT_EQ(radio->shortDatagrams(), 0u);
    EXPECT_EQ(radio->foreignDatagrams(), 0u);
    EXPECT_LE(onStrand([this] { return radio->receivers.size(); }), 16u);
}

TEST_F(Streaming, TheLastReferenceDroppedMidStreamTearsDownCleanly)
{
    onStrand([this] { radio->SampleRate.requestSet(384000); });
    start();
    ASSERT_TRUE(eventually([&] { return radio->ddcDatagrams() > 300; }));
    // A weak reference shows when the radio is really gone. Tasks in flight may hold it past the
    // reset, so expiry is waited for.
    const std::weak_ptr<HpsdrNpRadio> watch = radio;
    // The board keeps streaming: it is never told to stop.
    radio.reset();
    ASSERT_TRUE(eventually([&] { return watch.expired(); }));
    // With `radio` empty, only `sim` and `pool` may be used from here; drain() and onStrand()
    // would dereference null. Another 100 datagrams sent to the departed radio give any late
    // access a chance to show.
    const auto sent = sim.ddcSent(0);
    ASSERT_TRUE(eventually([&] { return sim.ddcSent(0) > sent + 100; }));
}

} // namespace
} // namespace vc::test
