// The protocol-2 radio through its exports as a front end drives it: its rate
// list, the values it stores without announcing, and the protocol-1 exports,
// which lay out other members and so refuse its handle.
#include <atomic>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "frame/objects/object_handle.h"
#include "frontend_driver.h"
#include "radios/hpsdr2/hpsdr_np_radio.h"
#include "support/log_capture.h"

namespace {

std::mutex lock;
std::vector<std::uint32_t> itemOps;
void onItem(uint32_t op, uint32_t, objectHandle* item)
{
    std::lock_guard guard(lock);
    itemOps.push_back(op);
    ValueLabelItem_release(item);
}
std::atomic<int> temps{0};
void onTemp(double) { temps.fetch_add(1); }

TEST(HpsdrNpExports, BindingSampleRatesAnnouncesTheSixRates)
{
    vc::test::initEngineOnce("hpsdr_np_exports");
    objectHandle* radio = HpsdrNpRadio_create();
    ASSERT_NE(radio, nullptr);
    HpsdrNpRadio_bindSampleRates(radio, &onItem);
    ASSERT_TRUE(vc::test::pumpUntil([] {
        std::lock_guard guard(lock);
        return itemOps.size() == 6;
    }));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(itemOps, std::vector<std::uint32_t>(6, 3)); // six appended
    }
    const auto& r = dynamic_cast<vc::HpsdrNpRadio&>(*radio->object);
    std::vector<std::int32_t> values;
    for (std::size_t k = 0; k < r.SampleRates.size(); ++k)
        if (const auto item = r.SampleRates.at(k)) values.push_back(item->Value.get());
    EXPECT_EQ(values, (std::vector<std::int32_t>{48000, 96000, 192000, 384000, 768000, 1536000}));
    HpsdrNpRadio_release(radio);
}

TEST(HpsdrNpExports, SetTempStoresWithoutAnnouncing)
{
    vc::test::initEngineOnce("hpsdr_np_exports");
    objectHandle* radio = HpsdrNpRadio_create();
    HpsdrNpRadio_bindTemp(radio, &onTemp);
    HpsdrNpRadio_setTemp(radio, 41.5);
    ASSERT_TRUE(vc::test::settle(radio));
    EXPECT_EQ(dynamic_cast<vc::HpsdrNpRadio&>(*radio->object).Temp.get(), 41.5);
    EXPECT_EQ(temps.load(), 0);
    HpsdrNpRadio_release(radio);
}

TEST(HpsdrNpExports, AProtocolOneExportRefusesTheHandle)
{
    vc::test::initEngineOnce("hpsdr_np_exports");
    vc::test::LogCapture log;
    objectHandle* radio = HpsdrNpRadio_create();
    HpsdrRadio_setrxGain(radio, 12);
    Radio_setSampleRate(radio, 192000);
    ASSERT_TRUE(vc::test::settle(radio));
    EXPECT_EQ(log.count("HpsdrRadio.rxGain.set handle of another class"), 1);
    const auto& r = dynamic_cast<vc::HpsdrNpRadio&>(*radio->object);
    EXPECT_EQ(r.rxGain.get(), 0);
    // The Radio exports take it: the hook gave the rate to the radio.
    EXPECT_EQ(r.acceptedRate(), 192000);
    HpsdrNpRadio_release(radio);
}

} // namespace
