// Block collection of a receiver's samples, block sizes and rate labels.
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "core/radio/hw_receiver.h"
#include "core/radio/rate_label.h"
#include "core/radio/receiver_table.h"
#include "core/radio/rx_block_filler.h"
#include "support/log_capture.h"

namespace vc {
namespace {

// Writes a running sample number into every sample, so blocks can be checked for
// gaps and repeats.
struct Counter {
    // Carries on across calls, so a sample keeps its number however the feed is cut. The float
    // copy is exact up to 16,777,216, far above the few thousand samples any test here feeds.
    std::int64_t next = 0;
    void operator()(complexf* out, std::int32_t n)
    {
        for (std::int32_t i = 0; i < n; ++i) out[i] = complexf(static_cast<float>(next++), 0.0f);
    }
};

struct Blocks : ::testing::Test {
    hwReceiver receiver;
    Counter counter;
    std::vector<buff<complexf>> full;

    void feed(std::int32_t count)
    {
        fillReceiverBlocks(receiver, counter, count, [this](const buff<complexf>& b) { full.push_back(b); });
    }
};

TEST_F(Blocks, AThousandSamplesGiveOneBlockOf512AndLeave488)
{
    feed(1000);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].size(), 512u);
    EXPECT_EQ(receiver.fill, 488);
    EXPECT_EQ(full[0][0].real(), 0.0f);
    EXPECT_EQ(full[0][511].real(), 511.0f);
    feed(24); // completes the second block
    ASSERT_EQ(full.size(), 2u);
    EXPECT_EQ(full[1][0].real(), 512.0f);
    // The fill count goes back to 0 as soon as the block is complete, not at the start of the next
    // call.
    EXPECT_EQ(receiver.fill, 0);
}

TEST_F(Blocks, SplitCallsMakeTheSameBlocksAsOneCall)
{
    // 37 does not divide 512, so block borders fall inside calls: 13 calls give 481 samples, and
    // the 14th puts 31 into the first block and 6 into the second. In total 3700 samples make 7
    // blocks, with 116 left in the partial one.
    for (int i = 0; i < 100; ++i) feed(37);
    ASSERT_EQ(full.size(), 3700u / 512u);
    std::int64_t expected = 0;
    for (const auto& b : full)
        for (const complexf& z : b) ASSERT_EQ(z.real(), static_cast<float>(expected++));
}

struct RateCase {
    std::int32_t rate;
    std::uint32_t size;
};

TEST_F(Blocks, BlocksGrowAbove48kHzAfterTheFirst)
{
    // Each positive rate expects 512 times the smallest power of two not below rate / 48000:
    // 250000 / 48000 is 5.2, so 8 * 512 = 4096. Zero and negative rates fall back to 512.
    const RateCase cases[] = {{8000, 512},     {48000, 512},    {48001, 1024},   {96000, 1024},
                              {192000, 2048},  {250000, 4096},  {384000, 4096},  {2000000, 32768},
                              {2500000, 32768}, {0, 512},       {-5, 512}};
    for (const auto& c : cases) EXPECT_EQ(rxBlockSize(c.rate), c.size) << c.rate;

    receiver.sampleRate = 192000;
    // The new rate cannot resize the block already in the record, so the first still closes at
    // 512. The 4608 samples then fill exactly three blocks.
    feed(512 + 2048 * 2);
    ASSERT_EQ(full.size(), 3u);
    EXPECT_EQ(full[0].size(), 512u); // the record's initial block
    EXPECT_EQ(full[1].size(), 2048u);
    EXPECT_EQ(full[2].size(), 2048u);
}

TEST_F(Blocks, AHandedOnBlockIsNeverWrittenAgain)
{
    feed(512);
    ASSERT_EQ(full.size(), 1u);
    // The saved copy keeps the first block's memory in use, so the second cannot get the same
    // address by chance; equal addresses would mean the block was reused.
    const complexf* first = full[0].data();
    feed(512);
    EXPECT_NE(full[1].data(), first);
    EXPECT_EQ(full[0][0].real(), 0.0f);
    EXPECT_EQ(full[0][511].real(), 511.0f);
}

TEST_F(Blocks, ARestartDropsThePartialBlockOnTheNextCall)
{
    feed(300);
    receiver.requestRestart();
    EXPECT_EQ(receiver.fill, 300); // the strand never touches fill itself
    feed(512);
    ASSERT_EQ(full.size(), 1u);
    // The numbers 0 to 299 went with the dropped partial block. Had they been kept, this block
    // would start at 0 and close after only 212 new samples.
    EXPECT_EQ(full[0][0].real(), 300.0f);
    EXPECT_FALSE(receiver.restartPending());
}

TEST_F(Blocks, ZeroCountDoesNothingAndAnEmptyFillerThrows)
{
    std::function<void(complexf*, std::int32_t)> empty;
    // Invoking an empty std::function throws, so getting past this call shows that a zero count
    // never reaches the filler.
    fillReceiverBlocks(receiver, empty, 0, [](const buff<complexf>&) {});
    EXPECT_THROW(fillReceiverBlocks(receiver, empty, 1, [](const buff<complexf>&) {}), std::bad_function_call);
}

TEST(ReceiverTable, RecordsKeepTheirAddressesAndAppendsStopAtCapacity)
{
    test::LogCapture log;
    receiverTable table;
    hwReceiver* first = table.append(7000000);
    // Starts at 1 because one record is already in, which makes the last append here the one that
    // fills the table.
    for (std::size_t i = 1; i < receiverTable::capacity; ++i) ASSERT_NE(table.append(static_cast<std::int64_t>(i)), nullptr);
    EXPECT_EQ(&table[0], first);
    EXPECT_EQ(first->frequency.load(), 7000000);
    EXPECT_EQ(table.append(1), nullptr);
    EXPECT_EQ(table.size(), receiverTable::capacity);
    EXPECT_EQ(table.find(-1), nullptr);
    EXPECT_EQ(table.find(static_cast<std::int64_t>(receiverTable::capacity)), nullptr);
    EXPECT_EQ(log.count("receiver table full at 256"), 1);
}

TEST(ReceiverRecord, ACopySharesTheBlock)
{
    hwReceiver r(14000000);
    r.adc = 2;
    r.radioWord1 = 9;
    const hwReceiver copy(r);
    EXPECT_EQ(copy.block.data(), r.block.data());
    EXPECT_EQ(copy.frequency.load(), 14000000);
    EXPECT_EQ(copy.adc.load(), 2);
    EXPECT_EQ(copy.radioWord1, 9);
    EXPECT_EQ(copy.sampleRate.load(), 48000);
}

TEST(RateLabel, FormsOfTheRateLists)
{
    // 999999 is still below the step to M, so it is divided by 1000 and keeps its three decimals,
    // while whole values carry no decimal point.
    const std::pair<std::int32_t, const char*> cases[] = {
        {48000, "48K"}, {192000, "192K"}, {2500000, "2.5M"}, {1000000, "1M"}, {999999, "999.999K"}, {0, "0K"}};
    for (const auto& [rate, text] : cases) EXPECT_EQ(formatRateLabel(rate), text);
}

} // namespace
} // namespace vc
