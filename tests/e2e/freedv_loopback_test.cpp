// FreeDV 700D over the air: test frames from one transceiver's FreeDV mode
// through its transmit chain, the loop-back test radio and another
// transceiver's receive chain reach the listener's modem without a bit error.
#include <memory>

#include <gtest/gtest.h>

#include "e2e/loopback_bench.h"
#include "freedv_reference.h"
#include "modes/freedv/freedv_mod_demod.h"

namespace vc {
namespace {

TEST(FreeDVOverTheAir, SevenHundredDTestFramesArriveWhole)
{
    test::loopbackBench bench;
    const auto talker = bench.add(std::make_shared<FreeDVModDemod>(bench.engine.global, test::testFreeDVApi()));
    talker->setTxFilter(100, 3500);
    const auto listener = bench.add(std::make_shared<FreeDVModDemod>(bench.engine.global, test::testFreeDVApi()));
    struct freedv* modem = test::openedModems().back();
    listener->setRxFilter(100, 3500);
    bench.start();
    talker->ptt.requestSet(true);
    bench.settle();
    ASSERT_TRUE(bench.radio->ptt.get());
    bench.run(2000);
    EXPECT_TRUE(freedv_get_sync(modem));
    test::restartCounts(modem);
    bench.run(4000);
    test::receiveCount c;
    test::readCounts(modem, c);
    std::printf("700D over the loop-back radio: %d bits, %d errors, sync %d\n", c.bits, c.errors, freedv_get_sync(modem));
    EXPECT_EQ(bench.radio->droppedBlocks(), 0u);
    EXPECT_GE(c.bits, 2688); // 4 s of 700D: 25 frames of 112 coded bits, at least 24 whole
    EXPECT_EQ(c.errors, 0);
    EXPECT_TRUE(freedv_get_sync(modem));
}

} // namespace
} // namespace vc
