// The radio's strand, the network thread and the simulated board's thread
// together: starts, stops and the last reference dropped while datagrams keep
// arriving.
#include <chrono>
#include <memory>
#include <thread>

#include "hpsdr_fixture.h"

namespace vc::test {
namespace {

using Streaming = HpsdrFixture;

TEST_F(Streaming, StopsAndStartsWhileTheBoardStreamsLoseNothingButTheGaps)
{
    onStrand([&] { radio->SampleRate.requestSet(384000); });
    start();
    ASSERT_TRUE(eventually([&] { return radio->iqDatagrams() > 300; }));
    for (int k = 0; k < 3; ++k) {
        onStrand([&] { radio->stop(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto before = radio->iqDatagrams();
        onStrand([&] { radio->start(); });
        ASSERT_TRUE(eventually([&] { return radio->iqDatagrams() > before + 300; }));
    }
    EXPECT_EQ(sim.faults(), 0);
}

TEST_F(Streaming, TheLastReferenceDroppedMidStreamTearsDownCleanly)
{
    onStrand([&] { radio->SampleRate.requestSet(384000); });
    start();
    ASSERT_TRUE(eventually([&] { return radio->iqDatagrams() > 300; }));
    const std::weak_ptr<HpsdrRadio> watch = radio;
    // The board keeps streaming: it is never told to stop.
    radio.reset();
    ASSERT_TRUE(eventually([&] { return watch.expired(); }));
    const auto sent = sim.iqSent();
    ASSERT_TRUE(eventually([&] { return sim.iqSent() > sent + 100; }));
}

} // namespace
} // namespace vc::test
