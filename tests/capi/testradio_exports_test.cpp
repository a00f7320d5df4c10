// The loop-back radio through its exports: a create and release alone make and
// destroy a stopped radio; the Radio_ exports take its handle, and a release
// while its worker runs reports Deleted.
#include <atomic>

#include <gtest/gtest.h>

#include "frontend_driver.h"

namespace {

std::atomic<int> deletedNotices{0};
std::atomic<int> canTransmit{-1};
std::atomic<int> added{0};
void onDeleted(int32_t value) { deletedNotices += value; }
void onCanTransmit(int32_t value) { canTransmit = value; }
void onAdded(objectHandle* vtrx, int64_t frequency, int32_t rate, int32_t owner)
{
    if (frequency == 14000000 && rate == 48000 && owner == 0) ++added;
    vtrx_release(vtrx);
}

TEST(TestRadioExports, CreatedStoppedReleasedAloneAndReleasedWhileRunning)
{
    vc::test::initEngineOnce("testradio_exports");
    objectHandle* idle = TestRadio_create();
    ASSERT_NE(idle, nullptr);
    asyncObject_bindDeleted(idle, &onDeleted);
    TestRadio_release(idle);
    ASSERT_TRUE(vc::test::pumpUntil([] { return deletedNotices.load() == 1; }));

    objectHandle* radio = TestRadio_create();
    Radio_bindcanTransmit(radio, &onCanTransmit);
    Radio_bindvtrxAdded(radio, &onAdded);
    asyncObject_bindDeleted(radio, &onDeleted);
    Radio_start(radio); // without a transceiver it adds one at 14 MHz
    ASSERT_TRUE(vc::test::pumpUntil([] { return added.load() == 1 && canTransmit.load() == 1; }));
    TestRadio_release(radio);
    ASSERT_TRUE(vc::test::pumpUntil([] { return deletedNotices.load() == 2; }));
}

} // namespace
