// The read thread against the strand: starts and stops in quick succession,
// stops that overtake the read's start, and retunes and gain changes while
// samples flow; under TSan as well.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rtl_fixture.h"

namespace vc::test {
namespace {

using RtlRadioCycles = RtlRadioFixture;

TEST_F(RtlRadioCycles, AHundredStartsAndStopsLeaveNoCallbackAfterAClose)
{
    {
        // Some reads begin while stop is already cancelling.
        FakeRtlLock guard(fakeRtl());
        fakeRtl().readStartDelayUs = 2000;
    }
    setSerial("B");
    for (int cycle = 0; cycle < 100; ++cycle) {
        if (cycle % 3 == 0) {
            onStrand([&] {
                radio->start();
                radio->stop();
            });
        } else {
            const std::uint64_t sent = rtlBuffersSent(1);
            start();
            if (cycle % 3 == 1) {
                EXPECT_TRUE(eventually([&] { return rtlBuffersSent(1) > sent; }));
            }
            stop();
        }
        ASSERT_FALSE(radio->open()) << cycle;
        ASSERT_EQ(rtlJournal().back(), "close B") << cycle;
        clearRtlJournal();
    }
    EXPECT_EQ(rtlMisuse(), 0);
}

TEST_F(RtlRadioCycles, RetunesAndGainChangesWhileSamplesFlow)
{
    setSerial("B");
    start();
    for (int i = 0; i < 200; ++i) {
        onStrand([&] {
            radio->receivers[0].frequency = 100000000 + 1000 * i;
            radio->tune();
            radio->rxGain.requestSet(i % 50);
            radio->BalanceIQ.requestSet(i % 2 == 0);
        });
    }
    EXPECT_TRUE(eventually([&] { return radio->receivers[0].blocksCompleted.load() > 4; }));
    stop();
    EXPECT_EQ(rtlMisuse(), 0);
}

} // namespace
} // namespace vc::test
