// The transceiver object: second-stage set-up, change hooks, start, stop and
// removal, the requests, and its work posted to the radio.
#include "core/radio/vtrx.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/audio/audio_device_registry.h"
#include "core/audio/audio_device_tables.h"
#include "core/audio/fake_audio_provider.h"
#include "core/radio/mod_demod.h"
#include "dsp/fft/fft.h"
#include "radio_harness.h"
#include "support/log_capture.h"

namespace vc {
namespace {

// The tests drive one transceiver at a time through a fixture whose strands stand still until the
// test runs them. A request is queued on the transceiver and run by an engine pass. What it posts
// to the radio stays pending until the radio is settled, and announced values reach the bound
// callbacks at the next updates call. A mode that writes its calls to a list shows what the
// transceiver told it and in which order. Checks therefore follow the sequence request, settle,
// updates, and a step left out makes a check read the earlier state.
class RecordingMode : public modDemod {
public:
    RecordingMode(std::shared_ptr<syncTask> strand, std::int32_t rate) : modDemod(std::move(strand)), rate_(rate) {}
    std::int32_t sampleRate() override { return rate_; }
    void setRxFilter(std::int32_t low, std::int32_t high) override { calls.push_back(fmt("rx", low, high)); }
    void setTxFilter(std::int32_t low, std::int32_t high) override { calls.push_back(fmt("tx", low, high)); }
    void setVfo(std::int64_t f) override { calls.push_back("vfo " + std::to_string(f)); }
    void init() override { calls.push_back("init"); }
    void armTxDelay(bool down) override { calls.push_back(down ? "arm down" : "arm up"); }
    std::vector<std::string> calls;

private:
    static std::string fmt(const char* what, std::int32_t a, std::int32_t b)
    {
        return std::string(what) + " " + std::to_string(a) + " " + std::to_string(b);
    }
    std::int32_t rate_;
};

// The bound callbacks are plain functions that receive just the value, so what they record has to
// live at namespace scope. The fixture empties both lists before each test.
std::vector<std::int64_t> specFreqs;
void onSpecFreq(std::int64_t f) { specFreqs.push_back(f); }
std::vector<std::int32_t> closing;
void onModClosing(std::int32_t b) { closing.push_back(b); }

// The taps a filter applies, read from its kernel partitions: the live filter is
// neither run nor reset. The inverse transform of partition i holds taps
// i*P ... i*P + P - 1 (the partitions carry the inverse's 1/(2P)).
std::vector<complexf> kernelTaps(const fftFilter& filter)
{
    const kernelPartitionList& partitions = filter.partitions();
    const auto count = static_cast<std::uint32_t>(partitions.size());
    std::vector<complexf> taps;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The partitions are stored last first: with three of them, i = 0 reads index 2 and yields
        // taps 0 to 511.
        const buff<complexf> block = ifft(partitions[count - 1 - i]);
        // The inverse gives 2P values, of which the first P are the taps. Three partitions of 512
        // so make 1536 taps.
        taps.insert(taps.end(), block.begin(), block.begin() + filter.partitionSize());
    }
    return taps;
}

// Member order matters here: the radio is built on the engine's strand and the device tables on
// the sound system, so both must be declared after what they use. Stream id 0 means that no stream
// is open; the simulated devices have ids 1 and 2.
struct Transceiver : ::testing::Test {
    test::ParkedEngine engine;
    std::shared_ptr<test::RecordingRadio> radio = std::make_shared<test::RecordingRadio>(engine.ownStrand());
    std::shared_ptr<test::fakeAudioProvider> sound = std::make_shared<test::fakeAudioProvider>(2, 2);
    std::shared_ptr<audioDeviceTables> devices = std::make_shared<audioDeviceTables>(sound);
    std::shared_ptr<vtrx> v;
    test::LogCapture log;

    Transceiver()
    {
        publishAudioDevices(devices);
        specFreqs.clear();
        closing.clear();
        // The device tables are published before this point, so the transceiver is created with
        // them in place.
        radio->addVtrx(7074000, 0, 0);
        v = radio->vtrxs().back();
        engine.settle(radio);
        v->specFreq.bind(&onSpecFreq, v.get());
        v->ModClosing.bind(&onModClosing, v.get());
        engine.updates(); // the values announced by create
        // The callbacks were bound after creation and have just been sent the creation values.
        // Dropping those leaves a test with nothing but the changes it causes itself.
        specFreqs.clear();
    }
    ~Transceiver() override
    {
        // Streams still queued open on the simulated sound system would keep their devices.
        v->stop();
        sound->runJobs();
        // A device ends its stream from its own callback once nobody uses it.
        for (int i = 1; i <= 2; ++i) {
            // Two floats for each of the 256 frames.
            float frames[512] = {};
            sound->callOutput(i, frames, 256);
            sound->finishOutput(i);
            sound->callInput(i, frames, 256);
            sound->finishInput(i);
        }
        // Run the jobs left by the streams that have just ended before the device tables are
        // withdrawn.
        sound->runJobs();
        withdrawAudioDevices(devices.get());
    }

    // A front-end request on the transceiver's strand, run at once.
    template <class F>
    void request(F body)
    {
        // Queueing alone runs nothing; the pass on the next line does. The radio's strand is left
        // alone on purpose, so that radioWorkPending can tell whether the request posted anything
        // to it.
        v->queueSetItem(setItem(body, "test.request"));
        engine.pass(v);
        sound->runJobs(); // the sound system opens and closes promptly
    }
    // Modes live on the global strand, not on the transceiver's, so a mode that keys its owner has
    // to cross from one strand to the other.
    std::shared_ptr<RecordingMode> mode(std::int32_t rate = 48000)
    {
        return std::make_shared<RecordingMode>(engine.global, rate);
    }
    // Whether the transceiver has posted radio work that has not run yet.
    bool radioWorkPending() const { return radio->strand()->isScheduled(); }
};

TEST_F(Transceiver, CreateSetsUpSlotsFiltersAudioAndSpectrum)
{
    // Slots are indexed by converter and hold a receiver number, with -1 for none: receiver 0
    // serves converter 0 here.
    EXPECT_EQ(v->receiverSlots[0].load(), 0);
    EXPECT_EQ(v->receiverSlots[1].load(), -1);
    EXPECT_EQ(v->receiverSlots[3].load(), -1);
    EXPECT_EQ(v->specFreq.get(), 7074000);
    EXPECT_TRUE(v->specFreq.announced());
    EXPECT_TRUE(v->audioOutput.announced());
    EXPECT_TRUE(v->rxagc.announced());
    EXPECT_EQ(v->rxFilter().partitionSize(), 512u);
    // 1536 taps in partitions of 512 make 3.
    EXPECT_EQ(v->rxFilter().partitionCount(), 3u);
    EXPECT_EQ(v->txFilter().partitionSize(), 512u);
    // The transmit filter starts with a band of its own, -3000 to 6000 Hz, not with the receive
    // edges checked below.
    EXPECT_EQ(kernelTaps(v->txFilter()), kernelTaps(fftFilter(-3000.0f, 6000.0f, 48000, 1536, 512)));
    EXPECT_EQ(v->rxFilterLow(), -3000);
    EXPECT_EQ(v->rxFilterHigh(), 3000);
    EXPECT_FALSE(v->started());
    EXPECT_EQ(v->outputStream().streamId(), 0);
}

TEST_F(Transceiver, VfoHookPostsPlacementUpdatesSpecFreqAndTellsTheMode)
{
    const auto m = mode();
    request([this, m] { v->setModulation(m); });
    // Attaching a mode posts a receiver re-check. If it were still pending, the check after the
    // unchanged vfo set would see it and fail.
    engine.settle(radio);
    m->calls.clear();
    specFreqs.clear();

    request([this] { v->vfo.requestSet(7074000); }); // unchanged
    EXPECT_FALSE(radioWorkPending());
    EXPECT_TRUE(m->calls.empty());

    request([this] { v->vfo.requestSet(7100000); });
    EXPECT_TRUE(radioWorkPending());
    engine.settle(radio);
    engine.updates();
    // One change is seen in three places: the receiver once the radio is settled, the callback
    // after updates, and the mode, which is called directly.
    EXPECT_EQ(radio->receivers[0].frequency.load(), 7100000);
    EXPECT_EQ(specFreqs, (std::vector<std::int64_t>{7100000}));
    EXPECT_EQ(m->calls, (std::vector<std::string>{"vfo 7100000"}));
}

TEST_F(Transceiver, SpecOffsetMovesSpecFreq)
{
    // The spectrum frequency is vfo plus offset: 7074000 + 1000 = 7075000.
    request([this] { v->specOffset.requestSet(1000); });
    engine.updates();
    EXPECT_EQ(specFreqs, (std::vector<std::int64_t>{7075000}));
}

TEST_F(Transceiver, SpecFreqSaturatesAFarOutOffset)
{
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    request([this] { v->specOffset.requestSet(most); });
    // The largest value plus 7074000 would overflow, so the sum stays at the maximum.
    EXPECT_EQ(v->specFreq.get(), most);
    request([this] { v->specOffset.requestSet(least); });
    // This sum fits, as a positive vfo moves it away from the minimum, and must come out exact
    // rather than clamped.
    EXPECT_EQ(v->specFreq.get(), least + 7074000);
    // A negative vfo added to the smallest offset passes the lower end, so the sum is held at the
    // minimum.
    request([this] { v->vfo.requestSet(-7074000 - 1); });
    EXPECT_EQ(v->specFreq.get(), least);
}

// One row of the stream test: what is done to the transceiver, then the stream ids expected for
// output and input, 0 meaning closed.
struct StreamCase {
    const char* name;
    bool startFirst;
    bool mute;
    std::int32_t output;
    std::int32_t input;
};

TEST_F(Transceiver, StreamsFollowStartMuteAndDevice)
{
    const StreamCase cases[] = {
        {"not started: closed", false, false, 0, 0},
        {"started: open", true, false, 2, 1},
        {"started and muted: closed", true, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one transceiver, so each begins stopped and unmuted whatever the row
        // before it did.
        request([this] { v->stop(); });
        request([this] { v->muted.requestSet(false); });
        if (c.startFirst) request([this] { v->start(); });
        request([this] { v->audioOutput.requestSet(2); });
        request([this] { v->audioInput.requestSet(1); });
        // Muting comes after the devices were chosen, so this row closes streams that are already
        // open instead of keeping them from opening.
        if (c.mute) request([this] { v->muted.requestSet(true); });
        EXPECT_EQ(v->outputStream().streamId(), c.output);
        EXPECT_EQ(v->inputStream().streamId(), c.input);
        // Going back to device 0 makes the choice of devices 2 and 1 in the next row a real change
        // again.
        request([this] { v->audioOutput.requestSet(0); });
        request([this] { v->audioInput.requestSet(0); });
    }
}

TEST_F(Transceiver, StartOpensTheChosenDeviceAndUnmuteReopensOnlyWhenStarted)
{
    // Devices are chosen while stopped here, the reverse of the order above: the choice is
    // remembered and the streams open at start.
    request([this] { v->audioOutput.requestSet(1); });
    request([this] { v->audioInput.requestSet(2); });
    EXPECT_EQ(v->outputStream().streamId(), 0);
    request([this] { v->start(); });
    EXPECT_EQ(v->outputStream().streamId(), 1);
    EXPECT_EQ(v->inputStream().streamId(), 2);
    request([this] { v->muted.requestSet(true); });
    EXPECT_EQ(v->outputStream().streamId(), 0);
    request([this] { v->muted.requestSet(false); });
    EXPECT_EQ(v->outputStream().streamId(), 1);
    EXPECT_EQ(v->inputStream().streamId(), 2);
    request([this] { v->stop(); });
    // After a stop, muting and unmuting must not bring the streams back, although the devices are
    // still chosen.
    request([this] { v->muted.requestSet(true); });
    request([this] { v->muted.requestSet(false); });
    EXPECT_EQ(v->outputStream().streamId(), 0);
    EXPECT_EQ(v->inputStream().streamId(), 0);
}

TEST_F(Transceiver, AFilterRequestWhileTheModeClosesWaitsForTheNextMode)
{
    const auto before = kernelTaps(v->rxFilter());
    request([this] { v->ModClosing.requestSet(true); });
    request([this] { v->setRxFilter(-1000, 1000); });
    // The new edges are stored at once while the kernel stays as it was. The next mode then picks
    // them up.
    EXPECT_EQ(v->rxFilterLow(), -1000);
    EXPECT_EQ(kernelTaps(v->rxFilter()), before);
    EXPECT_FALSE(radioWorkPending());

    const auto m = mode(24000);
    request([this, m] { v->setModulation(m); });
    engine.updates();
    // Just the engine's own clearing of the flag is announced; the request that set it to true was
    // not echoed.
    EXPECT_EQ(closing, (std::vector<std::int32_t>{0}));
    EXPECT_FALSE(v->ModClosing.get());
    // The kernel is designed from the stored edges at the new mode's 24000 Hz, not at the earlier
    // rate.
    EXPECT_EQ(kernelTaps(v->rxFilter()), kernelTaps(fftFilter(-1000.0f, 1000.0f, 24000, 1536, 512)));
    EXPECT_EQ(m->calls, (std::vector<std::string>{"init", "rx -1000 1000"}));
    EXPECT_TRUE(radioWorkPending()); // the receivers are re-checked for the unchanged vfo
    engine.settle(radio);
    EXPECT_EQ(v->vfo.get(), 7074000);
}

TEST_F(Transceiver, AMinimumPhaseModeGetsAMinimumPhaseKernel)
{
    auto m = mode();
    // Set before the mode is attached, because attaching it is what builds the kernel read below.
    m->minimumPhaseRx = true;
    request([this, m] { v->setModulation(m); });
    const auto linear = kernelTaps(fftFilter(-3000.0f, 3000.0f, 48000, 1536, 512));
    const auto minimum = kernelTaps(v->rxFilter());
    // A linear-phase kernel peaks in its middle, a minimum-phase one at the start.
    const auto peak = [](const std::vector<complexf>& h) {
        std::size_t at = 0;
        for (std::size_t i = 1; i < h.size(); ++i)
            if (std::abs(h[i]) > std::abs(h[at])) at = i;
        return at;
    };
    // The bounds are loose: they tell the two kernel shapes apart without fixing the exact
    // position of either peak.
    EXPECT_GT(peak(linear), 200u);
    EXPECT_LT(peak(minimum), 50u);
}

TEST_F(Transceiver, TransmitFilterRequestsReachTheMode)
{
    const auto m = mode();
    request([this, m] { v->setModulation(m); });
    m->calls.clear();
    request([this] { v->setTxFilter(-300, 3000); });
    EXPECT_EQ(m->calls, (std::vector<std::string>{"tx -300 3000"}));
    // The transceiver's own kernel changes along with the call to the mode.
    EXPECT_EQ(kernelTaps(v->txFilter()), kernelTaps(fftFilter(-300.0f, 3000.0f, 48000, 1536, 512)));
}

// A mode attached after the transmit band was set learns that band at once, so
// a mode that builds its own sideband filters starts on the right side.
TEST_F(Transceiver, ANewModeIsGivenTheTransmitEdges)
{
    const auto first = mode();
    request([this, first] { v->setModulation(first); });
    EXPECT_EQ(first->calls, (std::vector<std::string>{"init", "rx -3000 3000"})) << "no band set yet";
    request([this] { v->setTxFilter(-2800, -300); });
    request([this] { v->setTxFilter(3000, 300); }); // refused: the edges stay
    const auto second = mode();
    request([this, second] { v->setModulation(second); });
    // The order counts: init, then the transmit edges, then the receive edges. The transmit pair
    // is the last one accepted, since 3000 to 300 has its low edge above its high edge.
    EXPECT_EQ(second->calls, (std::vector<std::string>{"init", "tx -2800 -300", "rx -3000 3000"}));
}

// Filter edges come from the front end. A band the filter cannot make at the
// rate it runs at (the mode's 24000 Hz receiving, 48000 Hz transmitting) is logged
// and changes nothing: not the kernel, the stored edges, the mode, nor the receivers.
TEST_F(Transceiver, RefusedFilterBandsChangeNothing)
{
    const auto m = mode(24000);
    request([this, m] { v->setModulation(m); });
    request([this] { v->setRxFilter(-2000, 2000); });
    // Set-up has posted radio work of its own; it must be gone before a pending strand can be
    // blamed on a refused band.
    engine.settle(radio);
    m->calls.clear();
    const auto rx = kernelTaps(v->rxFilter());
    const auto tx = kernelTaps(v->txFilter());
    constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
    struct band {
        bool receive;
        bool minimumPhase;
        std::int32_t low, high;
        const char* logged;
    };
    // An edge may not lie beyond half the rate: 12000 Hz receiving and 24000 Hz transmitting, so
    // 12001 and 24001 miss by one. Equal or reversed edges are refused too. The widest row spans
    // 4294967295 Hz, which does not fit a signed 32-bit difference. Receive rows cover both kernel
    // kinds.
    const band bands[] = {
        {true, false, 3000, -3000, "setRxFilter band 3000 -3000 at 24000 Hz refused"},
        {true, false, 500, 500, "setRxFilter band 500 500 at 24000 Hz refused"},
        {true, false, -13000, 3000, "setRxFilter band -13000 3000 at 24000 Hz refused"},
        {true, true, 3000, -3000, "setRxFilter band 3000 -3000 at 24000 Hz refused"},
        {true, true, -3000, 12001, "setRxFilter band -3000 12001 at 24000 Hz refused"},
        {false, false, 3000, 300, "setTxFilter band 3000 300 refused"},
        {false, false, -most - 1, most, "setTxFilter band -2147483648 2147483647 refused"},
        {false, false, -300, 24001, "setTxFilter band -300 24001 refused"},
    };
    for (const band& b : bands) {
        m->minimumPhaseRx = b.minimumPhase;
        // Starting from an empty log lets the count of 1 hold for rows that log the same text,
        // such as the two with 3000 -3000.
        log.clear();
        if (b.receive)
            request([this, b] { v->setRxFilter(b.low, b.high); });
        else
            request([this, b] { v->setTxFilter(b.low, b.high); });
        EXPECT_EQ(log.count(b.logged), 1) << b.logged;
        EXPECT_EQ(v->rxFilterLow(), -2000) << b.logged;
        EXPECT_EQ(v->rxFilterHigh(), 2000) << b.logged;
        EXPECT_EQ(kernelTaps(v->rxFilter()), rx) << b.logged;
        EXPECT_EQ(kernelTaps(v->txFilter()), tx) << b.logged;
        EXPECT_TRUE(m->calls.empty()) << b.logged;
        EXPECT_FALSE(radioWorkPending()) << b.logged;
    }
}
TEST_F(Transceiver, DelayAudioStartsAFreshRingEachTime)
{
    request([this] { v->DelayAudio.requestSet(true); });
    // An assertion that ends the test, because the next line writes into the ring and needs it to
    // have its full size.
    ASSERT_EQ(v->delayLoop().samples().size(), vtrx::delayRingSamples);
    // A mark in the ring: if the old samples were used again, the last check would find 1 instead
    // of 0.
    v->delayLoop().samples()[5] = 1.0f;
    request([this] { v->DelayAudio.requestSet(false); });
    EXPECT_TRUE(v->delayLoop().samples().empty());
    request([this] { v->DelayAudio.requestSet(true); });
    ASSERT_EQ(v->delayLoop().samples().size(), vtrx::delayRingSamples);
    EXPECT_EQ(v->delayLoop().samples()[5], 0.0f);
}

TEST_F(Transceiver, AdcsHookReplacesTheTransceiver)
{
    // ADCs is a bit mask: 2 has just bit 1 set, which selects converter 1. Slot 0 is given up and
    // receiver 0 moves to slot 1.
    request([this] { v->ADCs.requestSet(2); });
    engine.settle(radio);
    EXPECT_EQ(v->receiverSlots[0].load(), -1);
    EXPECT_EQ(v->receiverSlots[1].load(), 0);
    EXPECT_EQ(radio->receivers[0].adc.load(), 1);
}

TEST_F(Transceiver, ANewModeReleasesTheOldOneAndModesKeyThroughTheTransceiversStrand)
{
    radio->canTransmit.requestSet(true);
    radio->start(); // a running radio asks for the tail
    const auto first = mode();
    const auto second = mode();
    request([this, first] { v->setModulation(first); });
    EXPECT_EQ(first->owner(), v);
    request([this, second] { v->setModulation(second); });
    EXPECT_EQ(first->owner(), nullptr);
    EXPECT_EQ(second->owner(), v);

    second->setOwnerPtt(true); // as from the global strand
    // The mode's call has merely queued the change; ptt moves when the transceiver's strand runs.
    EXPECT_FALSE(v->ptt.get());
    engine.pass(v);
    EXPECT_TRUE(v->ptt.get());
    EXPECT_TRUE(v->transmitting());
    EXPECT_FALSE(second->pttReleased.load());
    engine.settle(radio);
    EXPECT_TRUE(radio->ptt.get());

    second->calls.clear();
    second->setOwnerPtt(false);
    engine.pass(v);
    // On key-up the mode is armed for the tail and told of the release, while the transceiver goes
    // on transmitting. No transmit chain runs in this test, so nothing ends the tail and the radio
    // stays keyed.
    EXPECT_EQ(second->calls, (std::vector<std::string>{"arm up"}));
    EXPECT_TRUE(second->pttReleased.load());
    engine.settle(radio); // the transmit chain tells the radio after the tail
    EXPECT_TRUE(radio->ptt.get());
    EXPECT_TRUE(v->transmitting());
}

TEST_F(Transceiver, WithoutAModeKeyUpTellsTheRadioAtOnce)
{
    radio->canTransmit.requestSet(true);
    request([this] { v->ptt.requestSet(true); });
    engine.settle(radio);
    EXPECT_TRUE(radio->ptt.get());
    request([this] { v->ptt.requestSet(false); });
    // With no mode attached there is no tail to wait for: transmitting ends within the request,
    // and the radio follows when its strand runs.
    EXPECT_FALSE(v->transmitting());
    engine.settle(radio);
    EXPECT_FALSE(radio->ptt.get());
}

TEST_F(Transceiver, RemoveClosesTheStreamsAndLeavesTheRadio)
{
    request([this] { v->audioOutput.requestSet(1); });
    request([this] { v->start(); });
    request([this] { v->remove(); });
    // The stop and the closing of the stream happen in the remove request itself, before the radio
    // is settled and its list is checked.
    EXPECT_FALSE(v->started());
    EXPECT_EQ(v->outputStream().streamId(), 0);
    engine.extra.push_back(v);
    engine.settle(radio);
    EXPECT_TRUE(radio->vtrxs().empty());
}

TEST_F(Transceiver, AGainStageSetWithoutAStageKeepsThePreviousOne)
{
    const auto rx = v->rxagc.get();
    ASSERT_TRUE(rx);
    // The transmit stage starts silent, unlike a stage made on its own, whose volume is 1.
    EXPECT_FLOAT_EQ(v->txagc.get()->Volume.get(), 0.0f);
    EXPECT_EQ(rx->strand(), v->strand());
    request([this] { v->rxagc.requestSet(nullptr); });
    EXPECT_EQ(v->rxagc.get(), rx);
    EXPECT_EQ(log.count("vtrx.rxagc.set without an agc"), 1);
    // A stage on another strand is accepted as a replacement; just a null one is refused.
    const auto other = std::make_shared<agc>(engine.global);
    request([this, other] { v->rxagc.requestSet(other); });
    EXPECT_EQ(v->rxagc.get(), other);
    request([this] { v->rxagc.requestSet(nullptr); });
    // The refusal keeps the stage in use at that moment, the replacement, and does not go back to
    // the first one.
    EXPECT_EQ(v->rxagc.get(), other);
}

TEST_F(Transceiver, RefusedRequests)
{
    const auto lone = std::make_shared<vtrx>(engine.global); // as made by vtrx_create
    // These are called directly, not through a request. Without a radio to act on, each call is
    // logged and dropped.
    lone->setRxFrequency(7000000);
    lone->remove();
    EXPECT_EQ(log.count("radio.setRxFrequency without a radio"), 1);
    EXPECT_EQ(log.count("radio.removeVtrx without a radio"), 1);
    request([this] { v->setModulation(nullptr); });
    EXPECT_EQ(log.count("setModulation without a mode"), 1);
    EXPECT_EQ(v->mode(), nullptr);
}

TEST_F(Transceiver, ATransceiverOutlivingItsRadioPostsNothing)
{
    // Without a strand nothing holds the radio but the test.
    auto strandless = std::make_shared<test::RecordingRadio>(nullptr);
    strandless->addVtrx(7000000, 0, 0);
    // This copy keeps the transceiver alive when the radio and its list go.
    const auto orphan = strandless->vtrxs().back();
    EXPECT_EQ(orphan->radio(), strandless);
    strandless.reset();
    // The transceiver does not own its radio, so dropping the test's pointer destroys the radio
    // and radio() turns null instead of dangling.
    EXPECT_EQ(orphan->radio(), nullptr);
    orphan->setRxFrequency(7000000);
    EXPECT_EQ(log.count("radio.setRxFrequency without a radio"), 1);
}

} // namespace
} // namespace vc
