// The radio base: transceivers joining and leaving, the transmitter changing
// hands, start and stop, and received blocks reaching the transceivers.
#include "core/radio/radio.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/radio/vtrx.h"
#include "radio_harness.h"
#include "support/log_capture.h"

namespace vc {
namespace {

// Drives a recording radio and its transceivers on strands that run only when a test says so,
// which makes races such as a removal overtaking a key request repeatable. Requests are queued on
// the strand of the object concerned, settle() runs them until nothing is pending, and updates()
// then delivers the notices to the callbacks below. Those callbacks write to file-level lists,
// which the fixture empties before each test. A test that needs a half-finished state uses pass()
// to run one strand and leaves the others waiting.
struct Added {
    objectHandle* handle;
    std::int64_t frequency;
    std::int32_t rate;
    std::int32_t owner;
};
std::vector<Added> added;
void onAdded(objectHandle* h, std::int64_t f, std::int32_t rate, std::int32_t owner) { added.push_back({h, f, rate, owner}); }

// Values arrive here only when the update queue is drained, so a test calls updates() before
// comparing the list.
std::vector<std::int32_t> pttNotices;
void onPtt(std::int32_t value) { pttNotices.push_back(value); }

struct RadioBase : ::testing::Test {
    test::ParkedEngine engine;
    std::shared_ptr<test::RecordingRadio> radio = std::make_shared<test::RecordingRadio>(engine.ownStrand());
    test::LogCapture log;

    RadioBase()
    {
        added.clear();
        pttNotices.clear();
    }
    ~RadioBase() override
    {
        // The callback's receiver owns the handles, so the fixture frees those that a test
        // collected.
        for (const auto& a : added) delete a.handle;
    }

    // Queues the request as a front end would and runs it to completion. The result is the last
    // transceiver in the list, so a refused add gives null only while the radio has none;
    // otherwise it gives the one added before.
    std::shared_ptr<vtrx> add(std::int64_t frequency, std::int32_t index = 0, std::int32_t owner = 0)
    {
        radio->queueSetItem(setItem([r = radio, frequency, index, owner] { r->addVtrx(frequency, index, owner); },
                                    "Radio.addVtrx()"));
        engine.settle(radio);
        return radio->vtrxs().empty() ? nullptr : radio->vtrxs().back();
    }
    void remove(const std::shared_ptr<vtrx>& v)
    {
        // Once removed, the transceiver is no longer in the radio's list, and settle() would skip
        // its strand. Listing it in `extra` first keeps its remaining tasks running.
        engine.extra.push_back(v);
        radio->queueSetItem(setItem([r = radio, v] { r->removeVtrx(v); }, "Radio.removeVtrx()"));
        engine.settle(radio);
    }
    void key(const std::shared_ptr<vtrx>& v, bool on)
    {
        // This only queues the change on the transceiver's own strand. Nothing happens until the
        // test runs a pass or settles, which lets it choose what comes in between.
        v->queueSetItem(setItem([v, on] { v->ptt.requestSet(on); }, "vtrx.ptt.set"));
    }
    void feed(std::int32_t count, std::int32_t index = 0)
    {
        // Called on the test thread. Samples collect in the receiver until 512 are there, so a
        // smaller count delivers nothing by itself, and a finished block still needs settle() to
        // reach the transceivers.
        radio->fillRxBuffer([](complexf* out, std::int32_t n) { std::fill(out, out + n, complexf(1.0f, 0.0f)); },
                            count, index);
    }
};

TEST_F(RadioBase, ARadioStartsWithTheDefaults)
{
    ASSERT_TRUE(radio->strand());
    EXPECT_FALSE(radio->ptt.get());
    EXPECT_EQ(radio->maxHwReceivers.get(), 1);
    EXPECT_EQ(radio->SampleRate.get(), 48000);
    EXPECT_EQ(radio->cwHangTime.get(), 120);
    EXPECT_DOUBLE_EQ(radio->ValidBandwidthRatio.get(), 0.95);
    EXPECT_TRUE(radio->firstStart());
    EXPECT_EQ(radio->guardBand, 1000);
    EXPECT_EQ(radio->txVtrx(), nullptr);
}

TEST_F(RadioBase, AddingATransceiverAtMinusOneTakesTheReceiverFrequencyAndReportsTheRateLate)
{
    radio->vtrxAdded.bind(&onAdded);
    const auto v = add(-1, 0, 7);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->vfo.get(), 7000000);
    EXPECT_EQ(v->OwnerID.get(), 7);
    EXPECT_EQ(v->receiverSlots[0].load(), 0);
    EXPECT_NE(v->strand(), radio->strand());
    EXPECT_EQ(v->radio(), radio);
    radio->SampleRate.requestSet(192000); // read when the notice runs
    engine.updates();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].frequency, 7000000);
    EXPECT_EQ(added[0].rate, 192000);
    EXPECT_EQ(added[0].owner, 7);
    ASSERT_NE(added[0].handle, nullptr);
    EXPECT_EQ(added[0].handle->object, v);
}

TEST_F(RadioBase, AMissingReceiverIndexAddsNothing)
{
    radio->vtrxAdded.bind(&onAdded);
    // The table holds one receiver, so index 3 has no frequency to take over for the -1.
    EXPECT_EQ(add(-1, 3), nullptr);
    EXPECT_EQ(log.count("addVtrx receiver 3 not in table of 1"), 1);
    engine.updates();
    EXPECT_TRUE(added.empty());

    const auto plain = std::make_shared<Radio>(engine.ownStrand()); // no receivers at all
    plain->addVtrx(-1, 0, 0);
    EXPECT_TRUE(plain->vtrxs().empty());
    plain->addVtrx(14074000, 0, 0); // a given frequency needs no receiver
    ASSERT_EQ(plain->vtrxs().size(), 1u);
    EXPECT_EQ(plain->vtrxs()[0]->receiverSlots[0].load(), -1);
}

TEST_F(RadioBase, UnboundVtrxAddedSendsNothing)
{
    const auto v = add(14074000);
    engine.updates();
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(v->vfo.get(), 14074000);
    EXPECT_EQ(radio->receivers[0].frequency.load(), 14074000); // a lone transceiver took it over
}

TEST_F(RadioBase, TheFirstTransceiverTransmitsAndLaterOnesDoNotDisplaceIt)
{
    const auto a = add(7000000);
    const auto b = add(7010000);
    EXPECT_EQ(radio->txVtrx(), a);
    EXPECT_EQ(radio->vtrxs().size(), 2u);
    (void)b;
}

TEST_F(RadioBase, RemovingTheTransmittingOneDropsPttAndHandsOver)
{
    // The callback is bound before any keying, so the list of notices starts with the first
    // change.
    radio->ptt.bind(&onPtt, radio.get());
    radio->canTransmit.requestSet(true);
    const auto a = add(7000000);
    const auto b = add(7010000);
    key(a, true);
    engine.settle(radio);
    EXPECT_TRUE(radio->ptt.get());
    // The removed transceiver is still keyed. The radio has to lower its own ptt as well as pick
    // b, or b would inherit a live transmission that nobody asked of it.
    remove(a);
    EXPECT_FALSE(radio->ptt.get());
    EXPECT_EQ(radio->txVtrx(), b);
    engine.updates();
    EXPECT_EQ(pttNotices, (std::vector<std::int32_t>{1, 0}));
    remove(b);
    EXPECT_EQ(radio->txVtrx(), nullptr);
    EXPECT_TRUE(radio->vtrxs().empty());
}

TEST_F(RadioBase, RemovingAnotherTransceiverLeavesTheKeyedOneTransmitting)
{
    radio->canTransmit.requestSet(true);
    const auto a = add(7000000);
    const auto b = add(7010000);
    const auto c = add(7020000);
    key(c, true);
    engine.settle(radio);
    // Keying moved the transmitter from a to c. Removing b, which was added before c, must not
    // make the radio lose track of which transceiver that is.
    ASSERT_EQ(radio->txVtrx(), c);
    remove(b);
    EXPECT_EQ(radio->txVtrx(), c);
    EXPECT_TRUE(radio->ptt.get());
    // This transceiver was never added to the radio, so the request must change neither the list
    // nor the transmitter.
    remove(std::make_shared<vtrx>(engine.global)); // not one of ours
    EXPECT_EQ(radio->vtrxs().size(), 2u);
    EXPECT_EQ(radio->txVtrx(), c);
    (void)a;
}

TEST_F(RadioBase, OnlyLaterStartsRestartTheTransceivers)
{
    const auto a = add(7000000);
    const auto b = add(7010000);
    radio->start();
    engine.settle(radio);
    EXPECT_EQ(radio->starts, 1);
    // The first start reaches the hardware but leaves the transceivers stopped, and it clears the
    // flag that the next start looks at.
    EXPECT_FALSE(a->started());
    EXPECT_FALSE(radio->firstStart());
    // Starting a by hand gives stop() something to undo. b stays stopped until the second start,
    // which therefore has to start both, whatever state they were in before.
    a->start();
    radio->stop();
    engine.settle(radio);
    EXPECT_EQ(radio->stops, 1);
    EXPECT_FALSE(a->started());
    radio->start();
    engine.settle(radio);
    EXPECT_TRUE(a->started());
    EXPECT_TRUE(b->started());
}

TEST_F(RadioBase, APlainRadioStartsByPrintingOnly)
{
    const auto plain = std::make_shared<Radio>(engine.ownStrand());
    // The base prints from within start() itself, so the capture needs no settle() before it is
    // read.
    testing::internal::CaptureStdout();
    plain->start();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "base start\r\n");
}

// Two transceivers on a radio; `b` raises ptt (and maybe lowers it again before
// the radio's task runs).
struct PttCase {
    const char* name;
    bool canTransmit;
    bool aKeyedFirst;
    bool bLowersBeforeTheTask;
    bool radioPtt;
    int transmitter; // 0 = a, 1 = b
    // The ptt values the front end is told, in order; empty when the radio's ptt did not change.
    std::vector<std::int32_t> notices;
};

TEST_F(RadioBase, PttRequests)
{
    const PttCase cases[] = {
        {"cannot transmit", false, false, false, false, 0, {}},
        {"second takes over, no notice", true, true, false, true, 1, {1}},
        {"lowered before the task ran", true, false, true, false, 0, {}},
        {"keyed alone", true, false, false, true, 1, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list and the radio are renewed for each case, because the fixture resets them only
        // once per test.
        pttNotices.clear();
        radio = std::make_shared<test::RecordingRadio>(engine.ownStrand());
        radio->ptt.bind(&onPtt, radio.get());
        radio->canTransmit.requestSet(c.canTransmit);
        const auto a = add(7000000);
        const auto b = add(7010000);
        if (c.aKeyedFirst) {
            key(a, true);
            // Settling here makes a the active transmitter with the radio's ptt already up. When b
            // takes over, ptt stays at 1, so one notice is expected and not two.
            engine.settle(radio);
        }
        key(b, true);
        // Only b's strand runs, so the request now waits on the radio's strand. That gap is where
        // b can lower its ptt again, and the radio must then go by b's present state and not by
        // the request.
        engine.pass(b); // posts "radio.setPtt"
        if (c.bLowersBeforeTheTask) {
            key(b, false);
            engine.pass(b);
        }
        engine.settle(radio);
        EXPECT_EQ(radio->ptt.get(), c.radioPtt);
        // A refused or withdrawn request leaves the transmitter with a, which got it by being
        // added first.
        EXPECT_EQ(radio->txVtrx(), c.transmitter == 0 ? a : b);
        engine.updates();
        EXPECT_EQ(pttNotices, c.notices);
    }
}

TEST_F(RadioBase, AKeyRequestFromARemovedTransceiverIsRefused)
{
    radio->canTransmit.requestSet(true);
    const auto a = add(7000000);
    const auto b = add(7010000);
    key(b, true);
    engine.pass(b); // "radio.setPtt" queued behind the removal below
    // Called directly and not through the strand, so it takes effect at once and overtakes the
    // waiting key request. The request then names a transceiver that is no longer in the list.
    radio->removeVtrx(b);
    engine.extra.push_back(b);
    engine.settle(radio);
    EXPECT_FALSE(radio->ptt.get());
    EXPECT_EQ(radio->txVtrx(), a);
    EXPECT_EQ(log.count("setPtt from a transceiver the radio does not carry"), 1);
}

TEST_F(RadioBase, TxModulateRunsOnlyForTheTransceiverThatStillTransmits)
{
    radio->canTransmit.requestSet(true);
    const auto a = add(7000000);
    const auto b = add(7010000);
    // The request is posted to the strand of the transceiver transmitting at this moment. It stays
    // there while the next lines change the transmitter, so the task has to check again when it
    // runs.
    radio->requestTxSamples(126); // for a
    key(b, true);
    engine.pass(b);
    engine.pass(radio); // b transmits now; a's task is stale
    engine.settle(radio);
    EXPECT_EQ(a->txRequests(), 0u);
    radio->requestTxSamples(126);
    engine.settle(radio);
    EXPECT_EQ(b->txRequests(), 1u);

    // The same race, this time caused by a removal. The pending request is dropped and not passed
    // on to a, so b stays at 1 and a at 0.
    radio->requestTxSamples(126);
    radio->removeVtrx(b); // before its task runs: a transmits now
    engine.extra.push_back(b);
    engine.settle(radio);
    EXPECT_EQ(b->txRequests(), 1u);
    EXPECT_EQ(a->txRequests(), 0u);
    remove(a);
    radio->requestTxSamples(126); // nobody left: nothing is posted
    // Checked without settling: an idle strand shows that no task was posted, not merely that one
    // ran without effect.
    EXPECT_FALSE(a->strand()->isScheduled());
    EXPECT_FALSE(b->strand()->isScheduled());
}

TEST_F(RadioBase, TransmitTasksReachTheRadioInOrder)
{
    const auto a = add(7000000);
    // The real part carries the block's number, 0 to 2, so a swapped or lost block shows in the
    // comparison below.
    for (int i = 0; i < 3; ++i) a->transmitBlock(buff<complexf>(126, complexf(static_cast<float>(i), 0.0f)));
    engine.settle(radio);
    ASSERT_EQ(radio->transmitted.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(radio->transmitted[i][0].real(), static_cast<float>(i));
}

TEST_F(RadioBase, FullBlocksReachEveryListeningTransceiverOncePerSlot)
{
    const auto a = add(7000000);
    const auto b = add(7010000);
    const auto deaf = add(7020000);
    deaf->receiverSlots[0] = -1;
    b->receiverSlots[2] = 0; // names receiver 0 twice
    // 1000 samples make one block of 512 and leave 488 waiting. The 24 fed later complete the
    // second block, since 488 + 24 = 512.
    feed(1000);
    engine.settle(radio);
    EXPECT_EQ(a->rxChunks(), 1u);
    EXPECT_EQ(b->rxChunks(), 2u);
    EXPECT_EQ(deaf->rxChunks(), 0u);
    feed(24);
    engine.settle(radio);
    EXPECT_EQ(a->rxChunks(), 2u);
}

TEST_F(RadioBase, TheCentreHandedOnAddsTheOffsetsOfItsPath)
{
    const auto v = add(128000000);
    radio->TransceiverOffset.requestSet(100000000);
    // Set after the add, because adding tuned the receiver itself. The expected centre is 28000000
    // + 100000000 + 250 = 128000250.
    radio->receivers[0].frequency = 28000000;
    radio->receivers[0].offset = 250;
    radio->receivers[0].adc = 2;
    v->receiverSlots[0] = 0;
    radio->nyquistFrequency = 61440000.0;
    feed(512); // through the strand: the receiver's offset counts
    engine.settle(radio);
    EXPECT_EQ(v->lastChunk().centre, 128000250);
    EXPECT_EQ(v->lastChunk().rate, 48000);
    EXPECT_EQ(v->lastChunk().adc, 2);
    EXPECT_EQ(v->lastChunk().nyquist, 61440000.0);
    EXPECT_EQ(v->lastChunk().size, 512u);

    // The direct path leaves out the 250, giving 128000000; the transceiver offset still counts.
    radio->fillRxBufferDirect([](complexf* out, std::int32_t n) { std::fill(out, out + n, complexf()); }, 512, 0);
    engine.settle(radio);
    EXPECT_EQ(v->lastChunk().centre, 128000000); // parsed on the strand: no receiver offset
    EXPECT_EQ(v->rxChunks(), 2u);
}

TEST_F(RadioBase, TheCentreSaturatesAFarOutTransceiverOffset)
{
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const auto v = add(128000000);
    // The receiver's 28000000 added to the largest 64-bit value would overflow. Both paths must
    // stop at the maximum, with or without the receiver's own 250.
    radio->TransceiverOffset.requestSet(most);
    radio->receivers[0].frequency = 28000000;
    radio->receivers[0].offset = 250;
    v->receiverSlots[0] = 0;
    feed(512);
    engine.settle(radio);
    EXPECT_EQ(v->lastChunk().centre, most);
    radio->fillRxBufferDirect([](complexf* out, std::int32_t n) { std::fill(out, out + n, complexf()); }, 512, 0);
    engine.settle(radio);
    EXPECT_EQ(v->lastChunk().centre, most);
    EXPECT_EQ(v->rxChunks(), 2u);
}

TEST_F(RadioBase, BlocksForAReceiverOutsideTheTableAreRefused)
{
    // Index 1 equals the table size and -1 lies below it, so both ends of the range check are
    // covered. The refusal is logged during the call, so nothing has to settle.
    feed(512, 1);
    feed(512, -1);
    EXPECT_EQ(log.count("fillRxBuffer receiver 1 not in table of 1"), 1);
    EXPECT_EQ(log.count("fillRxBuffer receiver -1 not in table of 1"), 1);
    radio->handleFullBuffer(buff<complexf>(512), 5);
    EXPECT_EQ(log.count("handleFullBuffer receiver 5 not in table of 1"), 1);
}

TEST_F(RadioBase, IqCorrectionIsCreatedOnceOnTheFirstFullBlock)
{
    radio->iqCorrection = true;
    // One sample short of a block, so the corrector must not exist yet; the single sample that
    // follows completes it.
    feed(511);
    engine.settle(radio);
    EXPECT_EQ(radio->corrector(), nullptr);
    feed(1);
    engine.settle(radio);
    const iqCorrector* first = radio->corrector();
    ASSERT_NE(first, nullptr);
    // Four more blocks. The same pointer afterwards means the corrector was not replaced, which
    // would also lose what it had built up.
    feed(2048);
    engine.settle(radio);
    EXPECT_EQ(radio->corrector(), first);
}

TEST_F(RadioBase, ValidBandwidthRatioReplansTheReceivers)
{
    radio->maxHwReceivers.requestSet(2);
    const auto a = add(7010000);
    const auto b = add(7030000);
    // a and c lie 50000 apart, more than the 45600 usable at 48000 and a ratio of 0.95, so one
    // receiver cannot hold them both.
    const auto c = add(7060000); // does not fit beside a and b: a second receiver
    ASSERT_EQ(radio->receivers.size(), 2u);
    EXPECT_EQ(c->receiverSlots[0].load(), 1);
    // Frequencies and one slot are spoilt on purpose, so that the expected values can only come
    // from the re-plan.
    radio->receivers[0].frequency = 0;
    radio->receivers[1].frequency = 0;
    c->receiverSlots[0] = 0;
    const int tunes = radio->tunes;
    // The new plan is made within this call, with no strand to run. a and b share a centre at
    // (7010000 + 7030000) / 2 = 7020000, and c gets the second receiver.
    radio->ValidBandwidthRatio.requestSet(0.9); // guard band 2400: usable span 43200
    EXPECT_EQ(radio->guardBand, 2400);
    EXPECT_EQ(radio->receivers[0].frequency.load(), 7020000);
    EXPECT_EQ(radio->receivers[1].frequency.load(), 7060000);
    EXPECT_EQ(a->receiverSlots[0].load(), 0);
    EXPECT_EQ(b->receiverSlots[0].load(), 0);
    EXPECT_EQ(c->receiverSlots[0].load(), 1);
    EXPECT_EQ(radio->tunes, tunes); // the new centres go out with the next allocation
}

} // namespace
} // namespace vc
