/*
 * Runs an RTL radio against a fake librtlsdr and compares what the radio shows with what the
 * dongle was told. The fixture supplies the radio, its strand, the log and the fake's journal,
 * where a call reads as text such as "set_tuner_gain B 402". Most cases choose a dongle by serial,
 * which probes it for its gains and rate, then start the radio, act on its strand and read the
 * journal. Clearing the journal after start leaves just the calls of the step under test. Some
 * cases skip the dongle and feed raw bytes straight to the converter or to Process.
 */
#include "radios/rtl/rtl_radio.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/radio/proxy_mod_demod.h"
#include "core/radio/vtrx.h"
#include "radios/rtl/cu8_converter.h"
#include "rtl_fixture.h"

namespace vc::test {
namespace {

using strings = std::vector<std::string>;

constexpr int dongleA = 0; // E4000
constexpr int dongleB = 1; // R820T

// The journal without refused cancels: stop repeats its cancel every 10 ms until
// the read thread is seen done, so one may land after the read ended, which the
// library refuses harmlessly.
strings journalWithoutLostCancels()
{
    // This is a local copy, so erasing lines here leaves the fake's own journal as it was.
    strings j = rtlJournal();
    std::erase_if(j, [](const std::string &line) { return line.starts_with("cancel_async lost"); });
    return j;
}

// Replaces a fake dongle's gain steps, given in tenths of a dB. It must run before setSerial,
// because the probe reads the table then, and the list must fit into the array d.gains.
void setGains(int dongle, std::vector<int> gains)
{
    // The lock covers both the count and the copy, so that no reader sees a new count with old
    // steps.
    FakeRtlLock guard(fakeRtl());
    fake_rtl_dongle& d = fakeRtl().dongles[dongle];
    d.gainCount = static_cast<int>(gains.size());
    std::copy(gains.begin(), gains.end(), d.gains);
}

using RtlGains = RtlRadioFixture;

// Follows one gain request through the tuner step and the six IF stages. The values sent add up to
// the request in tenths of a dB: -10 + 60 + 90 + 90 + 10 + 30 + 30 = 300, which is 30 dB.
TEST_F(RtlGains, E4000ProbeSendsEachIfStageByLibrtlsdrsNumber)
{
    // 48000 is the rate before any dongle is chosen; the probe then replaces it with 1536000.
    EXPECT_EQ(radio->SampleRate.get(), 48000);
    setSerial("A");
    EXPECT_EQ(radio->SampleRate.get(), 1536000);
    EXPECT_EQ(radio->gainTable().size(), 37u);
    EXPECT_EQ(radio->minRxRFGain.get(), 2);
    EXPECT_EQ(radio->maxRxRFGain.get(), 99);
    // The probe leaves the dongle closed, under a handle of its own.
    EXPECT_FALSE(radio->open());
    EXPECT_EQ(rtlCalls("open"), (strings{"open A"}));
    EXPECT_EQ(rtlCalls("close"), (strings{"close A"}));

    start();
    clearRtlJournal();
    onStrand([&] { radio->rxGain.requestSet(30); });
    // The space at the end of the name keeps calls such as set_tuner_gain_mode out of the match.
    EXPECT_EQ(rtlCalls("set_tuner_gain "), (strings{"set_tuner_gain A -10"}));
    EXPECT_EQ(rtlCalls("set_tuner_if_gain"),
              (strings{"set_tuner_if_gain A 1 60", "set_tuner_if_gain A 2 90", "set_tuner_if_gain A 3 90",
                       "set_tuner_if_gain A 4 10", "set_tuner_if_gain A 5 30", "set_tuner_if_gain A 6 30"}));
    // The scale undoes the gain, so that levels stay comparable when it changes: 30 dB divides the
    // samples by 10^(30/20), about 31.6.
    EXPECT_FLOAT_EQ(radio->sampleScale(), static_cast<float>(10.0 / std::pow(10.0, 30 / 20.0) / 128.0));
}

// Covers a tuner without IF stages, where the gain goes out as a single step and the calibration
// enters the scale as a plain factor.
TEST_F(RtlGains, R820tStepsAndTheirScale)
{
    setSerial("B");
    EXPECT_EQ(radio->gainTable().size(), 29u);
    EXPECT_EQ(radio->minRxRFGain.get(), 0);
    EXPECT_EQ(radio->maxRxRFGain.get(), 50);
    start();
    clearRtlJournal();
    onStrand([&] {
        radio->rxLevelCalibration.requestSet(2.0);
        radio->rxGain.requestSet(40);
    });
    // Both requests send a gain: the calibration one comes first and repeats the gain still in
    // force, 0, then 40 dB goes out as the 40.2 dB step.
    EXPECT_EQ(rtlCalls("set_tuner_gain "), (strings{"set_tuner_gain B 0", "set_tuner_gain B 402"}));
    EXPECT_TRUE(rtlCalls("set_tuner_if_gain").empty());
    // The scale takes the 40 dB asked for, not the 40.2 dB of the step: 10^(40/20) = 100, times
    // the calibration of 2.
    EXPECT_FLOAT_EQ(radio->sampleScale(), static_cast<float>(10.0 / 100.0 * 2.0 / 128.0));

    // One above the highest step matches none: nothing changes.
    clearRtlJournal();
    onStrand([&] { radio->rxGain.requestSet(radio->maxRxRFGain.get()); });
    EXPECT_TRUE(rtlCalls("set_tuner").empty());
    EXPECT_FLOAT_EQ(radio->sampleScale(), static_cast<float>(10.0 / 100.0 * 2.0 / 128.0));
}

// Steps of 0, 0.9 and 1.4 dB lie closer than the whole dB in which gains are requested. A request
// of 1 dB must pick 1.4 dB and not 0.9 dB, and the upper limit is 2, one above the highest step.
TEST_F(RtlGains, ATunerOfThreeSmallSteps)
{
    setGains(dongleB, {0, 9, 14});
    setSerial("B");
    EXPECT_EQ(radio->minRxRFGain.get(), 0);
    EXPECT_EQ(radio->maxRxRFGain.get(), 2);
    start();
    clearRtlJournal();
    onStrand([&] { radio->rxGain.requestSet(1); });
    EXPECT_EQ(rtlCalls("set_tuner_gain "), (strings{"set_tuner_gain B 14"}));
    EXPECT_FLOAT_EQ(radio->sampleScale(), static_cast<float>(10.0 / std::pow(10.0, 1 / 20.0) / 128.0));
}

// The second probe must replace the table, not add to it: 29 entries are expected, not 37 + 29 =
// 66.
TEST_F(RtlGains, ASecondProbeUsesTheNewDonglesTable)
{
    setSerial("A");
    setSerial("B");
    EXPECT_EQ(radio->gainTable().size(), 29u);
    EXPECT_EQ(radio->minRxRFGain.get(), 0);
    EXPECT_EQ(radio->maxRxRFGain.get(), 50);
    start();
    clearRtlJournal();
    onStrand([&] { radio->rxGain.requestSet(40); });
    // With A's entries kept in front, 40 dB would have been A's 41 dB step.
    EXPECT_EQ(rtlCalls("set_tuner_gain "), (strings{"set_tuner_gain B 402"}));
}

// Choosing another serial while A streams opens and closes B under a separate handle. The gain
// table becomes B's at once, while the samples still come from A.
TEST_F(RtlGains, AProbeWhileStreamingLeavesTheRunningHandleAlone)
{
    setSerial("A");
    start();
    clearRtlJournal();
    setSerial("B");
    EXPECT_TRUE(radio->open());
    EXPECT_EQ(rtlCalls("close"), (strings{"close B"}));
    EXPECT_EQ(radio->gainTable().size(), 29u);
    // The count is taken after the probe, so the buffers awaited are ones sent since then.
    const std::uint64_t sent = rtlBuffersSent(dongleA);
    EXPECT_TRUE(eventually([&] { return rtlBuffersSent(dongleA) > sent + 2; }));
    EXPECT_EQ(rtlMisuse(), 0);
}

// An empty table gives no lowest or highest step, so the limits stay at -48 and 6 instead of being
// derived from it.
TEST_F(RtlGains, ATunerWithoutStepsKeepsTheLimits)
{
    setGains(dongleB, {});
    setSerial("B");
    EXPECT_TRUE(radio->gainTable().empty());
    EXPECT_EQ(radio->minRxRFGain.get(), -48);
    EXPECT_EQ(radio->maxRxRFGain.get(), 6);
}

using RtlTuning = RtlRadioFixture;

// One tuning with the receiver offset in Hz expected from it. The offset depends on the rate as
// well as the frequency: 100 MHz gives 37 at 3200000 but -13 at 1536000.
struct tuneCase {
    std::int64_t frequency;
    std::int32_t rate;
    std::int32_t offset;
};

TEST_F(RtlTuning, R820tReceiverOffsetFollowsThePllModel)
{
    setSerial("B");
    start();
    for (const tuneCase c : {tuneCase{100000000, 3200000, 37}, tuneCase{100000000, 1536000, -13},
                             tuneCase{433920000, 3200000, -132}, tuneCase{24000000, 3200000, -2}}) {
        onStrand([&] { radio->SampleRate.requestSet(c.rate); });
        // Tuning 1 Hz away first makes the next tune a real change. The first two cases share one
        // frequency, and a frequency equal to the last one sent is not sent again.
        tuneTo(c.frequency + 1);
        tuneTo(c.frequency);
        EXPECT_EQ(offset(), c.offset) << c.frequency << " at " << c.rate;
        EXPECT_EQ(rtlCalls("set_center_freq").back(), "set_center_freq B " + std::to_string(c.frequency));
    }
    ::testing::internal::CaptureStderr();
    // The oscillator would have to run 3570000 Hz above the tuned frequency, at 1803570000 Hz,
    // which the model cannot reach. It then prints its message and the offset falls back to 0.
    tuneTo(1800000000);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[R82XX] No valid PLL values for 1803570000 Hz!\n");
    EXPECT_EQ(offset(), 0);
}

// With direct sampling on there is no PLL error to make up for, so the offset of 37 drops to 0 as
// soon as the mode is set and stays 0 on the next tune.
TEST_F(RtlTuning, DirectSamplingBypassesThePll)
{
    setSerial("B");
    onStrand([&] { radio->SampleRate.requestSet(3200000); });
    start();
    tuneTo(100000000);
    EXPECT_EQ(offset(), 37);
    onStrand([&] { radio->DirectSample.requestSet(1); });
    EXPECT_EQ(rtlCalls("set_direct_sampling").back(), "set_direct_sampling B 1");
    EXPECT_EQ(offset(), 0);
    tuneTo(7000000);
    EXPECT_EQ(offset(), 0);
}

// Works through the edges of frequency times calibration. A negative product is held at 0, and
// 1e10 times 100 MHz at 4294967295, the largest 32-bit value. A NaN calibration leaves the
// frequency as it is.
TEST_F(RtlTuning, CalibrationIsAppliedInDoubleRoundedAndHeldInRange)
{
    setSerial("A");
    start();
    struct calCase {
        double calibration;
        std::int64_t frequency;
        std::string sent;
    };
    // Neighbouring cases expect different values on purpose, because a value equal to the last one
    // sent would not reach the journal and the assertion below would fail.
    for (const calCase& c : {calCase{1.000002, 100000000, "100000200"}, calCase{1.0, 100000000, "100000000"},
                             calCase{-1.0, 100000000, "0"}, calCase{1e10, 100000000, "4294967295"},
                             calCase{std::nan(""), 100000001, "100000001"}, calCase{1.0, -5, "0"}}) {
        clearRtlJournal();
        // Calibration, frequency and tune go in one strand task. Changing the calibration may
        // already send the old frequency, which is why just the last call is compared.
        onStrand([&] {
            radio->frequencyCalibration.requestSet(c.calibration);
            radio->receivers[0].frequency = c.frequency;
            radio->tune();
        });
        const strings sent = rtlCalls("set_center_freq");
        ASSERT_FALSE(sent.empty()) << c.calibration;
        EXPECT_EQ(sent.back(), "set_center_freq A " + c.sent) << c.calibration;
    }
}

// The comparison is made on the rounded value: 100000000 times 1.0000020001 is 100000200.01, which
// rounds to the 100000200 already sent.
TEST_F(RtlTuning, TheSameRoundedFrequencySendsNothing)
{
    setSerial("A");
    onStrand([&] { radio->frequencyCalibration.requestSet(1.000002); });
    start();
    tuneTo(100000000);
    EXPECT_EQ(rtlCalls("set_center_freq").back(), "set_center_freq A 100000200");
    clearRtlJournal();
    onStrand([&] { radio->frequencyCalibration.requestSet(1.0000020001); });
    EXPECT_TRUE(rtlCalls("set_center_freq").empty());
}

TEST_F(RtlTuning, StartRoundsAsTuneDoes)
{
    setSerial("A");
    onStrand([&] {
        radio->frequencyCalibration.requestSet(0.999999995);
    });
    start();
    // 98999999.505 Hz: truncated, start and tune would disagree by 1 Hz.
    const strings sent = rtlCalls("set_center_freq");
    // At least two sends are required, so that the loop compares the frequency set on opening with
    // the one set by tuning.
    ASSERT_GE(sent.size(), 2u);
    for (const std::string& s : sent) EXPECT_EQ(s, "set_center_freq A 99000000");
}

using RtlSamples = RtlRadioFixture;

TEST(RtlCu8, CodesScaleAroundTheMiddleAndThePeakReadsIOnly)
{
    const unsigned char in[] = {0, 255, 128, 0, 200, 128};
    complexf out[3];
    EXPECT_EQ(convertCu8(in, out, 3, 1.0f / 128.0f), 128);
    EXPECT_EQ(out[0], complexf(-1.0f, 0.9921875f));
    EXPECT_EQ(out[1], complexf(0.0f, -1.0f));
    EXPECT_EQ(out[2], complexf(0.5625f, 0.0f));
    const unsigned char quiet[] = {128, 0, 130, 255};
    EXPECT_EQ(convertCu8(quiet, out, 2, 1.0f / 128.0f), 2);
}

TEST_F(RtlSamples, ABufferFillsReceiverZeroWithHalfItsBytes)
{
    // The IQ correction is switched off so that the samples in the block can be compared exactly.
    onStrand([&] { radio->BalanceIQ.requestSet(false); });
    EXPECT_FALSE(radio->iqCorrection);
    hwReceiver& r = radio->receivers[0];
    // Blocks of 512, so that the count reads as whole blocks.
    r.sampleRate = 48000;
    // 32768 bytes make 16384 samples, which fill 32 blocks of 512 and leave none over.
    std::vector<unsigned char> bytes(RTLRadio::readBufferBytes, 128);
    radio->Process(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_EQ(r.blocksCompleted.load(), 16384u / 512u);
    EXPECT_EQ(r.fill, 0);
    // The third byte is half a pair and is dropped, so the fill grows by one sample.
    const unsigned char pair[] = {0, 255, 77};
    radio->Process(pair, 3);
    EXPECT_EQ(r.fill, 1);
    EXPECT_EQ(r.block[0], complexf(-1.0f, 0.9921875f));
}

// At 3200000 samples a second, 200 ms are 640000 samples. A buffer holds 16384, so 39 buffers make
// 638976 and report nothing yet, while the 40th passes the mark.
TEST_F(RtlSamples, TheLevelIsReportedOnceTwoHundredMillisecondsOfSamplesHavePassed)
{
    onStrand([&] { radio->SampleRate.requestSet(3200000); });
    std::vector<unsigned char> bytes(RTLRadio::readBufferBytes);
    for (std::size_t k = 0; k < bytes.size(); k += 2) {
        bytes[k] = 255; // I: code 127
        bytes[k + 1] = 0;
    }
    for (int i = 1; i < 40; ++i) radio->Process(bytes.data(), RTLRadio::readBufferBytes);
    EXPECT_EQ(radio->adcPeak.get(), 0.0);
    radio->Process(bytes.data(), RTLRadio::readBufferBytes);
    EXPECT_EQ(radio->adcPeak.get(), 0.9921875);
    // Q at full scale, I at the middle: the peak reads I alone.
    for (std::size_t k = 0; k < bytes.size(); k += 2) bytes[k] = 128;
    for (int i = 0; i < 40; ++i) radio->Process(bytes.data(), RTLRadio::readBufferBytes);
    EXPECT_EQ(radio->adcPeak.get(), 0.0);
}

// When the dongle refuses a rate, both the setting and the receiver's rate go back to the one in
// force. Were just one restored, the receiver would work at a rate the dongle does not deliver.
TEST_F(RtlSamples, ARateTheDongleRefusesIsRestoredFromIt)
{
    setSerial("B");
    start();
    EXPECT_EQ(radio->SampleRate.get(), 1536000);
    onStrand([&] { radio->SampleRate.requestSet(500000); });
    EXPECT_EQ(log.count("rtl sample rate 500000 refused, 1536000 kept"), 1);
    EXPECT_EQ(radio->SampleRate.get(), 1536000);
    EXPECT_EQ(radio->receivers[0].sampleRate.load(), 1536000);
    onStrand([&] { radio->SampleRate.requestSet(2880000); });
    EXPECT_EQ(rtlCalls("set_sample_rate").back(), "set_sample_rate B 2880000");
    EXPECT_EQ(radio->receivers[0].sampleRate.load(), 2880000);
}

// With the dongle closed nothing can refuse the rate, so 500000 stands until start tries it and
// falls back to the probe's 1536000.
TEST_F(RtlSamples, AStartAtARefusedRateTakesTheProbesRate)
{
    setSerial("B");
    onStrand([&] { radio->SampleRate.requestSet(500000); });
    start();
    EXPECT_EQ(radio->SampleRate.get(), 1536000);
    EXPECT_EQ(log.count("rtl sample rate 500000 refused, 1536000 kept"), 1);
}

// Checks the level from the raw codes up to the transceiver's signal strength, with gain, scale
// and filtering all in the path.
TEST_F(RtlSamples, A127CodeToneAt40DbReadsItsLevel)
{
    setSerial("B");
    onStrand([&] {
        radio->rxGain.requestSet(40);
        radio->BalanceIQ.requestSet(false);
    });
    auto v = onStrand([&] {
        radio->addVtrx(99000000, 0, 0);
        return radio->vtrxs().back();
    });
    // The transceiver has a strand of its own, so its modulation and start are set there and not
    // on the radio's.
    onStrandOf(*v, [&] {
        v->setModulation(std::make_shared<proxyModDemod>(std::make_shared<syncTask>(&pool)));
        v->start();
    });
    start();
    // The tone 1 kHz above the transceiver, as the receive road sees the centre.
    const double centre = static_cast<double>(radio->receivers[0].frequency.load() + offset());
    {
        FakeRtlLock guard(fakeRtl());
        fakeRtl().toneAmplitude = 127.0;
        // The fake takes the tone in cycles per sample, hence the distance from the centre divided
        // by the sample rate.
        fakeRtl().toneCycles = (99001000.0 - centre) / radio->SampleRate.get();
    }
    // 300 further chunks give the strength reading time to settle on the tone.
    const std::uint64_t until = v->rxChunks() + 300;
    ASSERT_TRUE(eventually([&] { return v->rxChunks() >= until; }));
    const double strength = v->signalStrength.get();
    stop();
    // 127 codes times 10 / 10^(40/20) / 128: 10 log10(10 |z|^2) = -10.07 dB.
    std::printf("signalStrength %.3f dB\n", strength);
    EXPECT_NEAR(strength, -10.07, 0.05);
}

using RtlLifecycle = RtlRadioFixture;

// The order at the end is the point: the dongle may be closed only after the read has ended, so
// these two must be the last journal entries.
TEST_F(RtlLifecycle, StartStreamsAndStopClosesAfterTheReadEnds)
{
    setSerial("A");
    start();
    EXPECT_TRUE(radio->open());
    EXPECT_EQ(log.count("rtl starting"), 1);
    EXPECT_EQ(log.count("rtl opened"), 1);
    EXPECT_EQ(log.count("rtl started"), 1);
    EXPECT_EQ(onStrand([&] { return radio->vtrxs().size(); }), 1u);
    EXPECT_TRUE(eventually([&] { return radio->receivers[0].blocksCompleted.load() > 2; }));
    EXPECT_EQ(rtlCalls("read_async A").front(), "read_async A 32 32768");
    stop();
    EXPECT_FALSE(radio->open());
    const strings j = journalWithoutLostCancels();
    ASSERT_GE(j.size(), 2u);
    EXPECT_EQ(j[j.size() - 2], "read_async ended A");
    EXPECT_EQ(j.back(), "close A");
    EXPECT_EQ(rtlMisuse(), 0);
}

TEST_F(RtlLifecycle, StartWithoutTheDongleFails)
{
    setSerial("nobody");
    start();
    EXPECT_FALSE(radio->open());
    EXPECT_EQ(log.count("rtl open failed"), 1);
}

// The library name given does not exist. A separate radio is built on it, since the fixture's
// radio uses the fake.
TEST_F(RtlLifecycle, StartWithoutTheLibraryFails)
{
    RtlSdrApi missing("libvcNoRtlSdr.so.0");
    auto other = std::make_shared<RTLRadio>(std::make_shared<syncTask>(&pool), missing);
    onStrandOf(*other, [&] {
        other->Serial.requestSet("A");
        other->start();
    });
    EXPECT_FALSE(other->open());
    EXPECT_EQ(log.count("rtl open failed"), 1);
    EXPECT_EQ(log.count("rtlsdr failed to load dll libvcNoRtlSdr.so.0"), 2);
}

TEST_F(RtlLifecycle, BiasTeeAndDirectSamplingReachTheOpenDongle)
{
    setSerial("A");
    onStrand([&] { radio->BiasT.requestSet(true); });
    // While the dongle is closed the setting is just kept; start then sends it once.
    EXPECT_TRUE(rtlCalls("set_bias_tee").empty());
    start();
    EXPECT_EQ(rtlCalls("set_bias_tee"), (strings{"set_bias_tee A 1"}));
    onStrand([&] { radio->BiasT.requestSet(false); });
    EXPECT_EQ(rtlCalls("set_bias_tee").back(), "set_bias_tee A 0");
    // The radio leaves the tuner's gain mode, AGC, bandwidth and crystal alone.
    for (const char* call : {"set_tuner_gain_mode", "set_agc_mode", "set_tuner_bandwidth", "set_xtal_freq"})
        EXPECT_TRUE(rtlCalls(call).empty()) << call;
}

// The fake ends the read by itself with -5. A later stop must still close the dongle without
// logging the end a second time, and a new start must stream again.
TEST_F(RtlLifecycle, ALostDongleIsLoggedAndAStartRecovers)
{
    {
        FakeRtlLock guard(fakeRtl());
        fakeRtl().loseAfter = 5;
    }
    setSerial("A");
    start();
    EXPECT_TRUE(eventually([&] { return log.count("rtl read ended -5") == 1; }));
    stop();
    EXPECT_FALSE(radio->open());
    EXPECT_EQ(log.count("rtl read ended -5"), 1);
    {
        FakeRtlLock guard(fakeRtl());
        fakeRtl().loseAfter = -1;
    }
    start();
    // The total sent is compared with a value taken after the restart, so buffers of the first run
    // cannot satisfy the wait.
    const std::uint64_t sent = rtlBuffersSent(dongleA);
    EXPECT_TRUE(eventually([&] { return rtlBuffersSent(dongleA) > sent + 2; }));
    stop();
    EXPECT_EQ(rtlMisuse(), 0);
}

TEST_F(RtlLifecycle, ACancelLostBeforeTheReadBeganIsRepeated)
{
    {
        FakeRtlLock guard(fakeRtl());
        // The read gets under way after 50 ms. With a cancel every 10 ms, about the first five are
        // refused.
        fakeRtl().readStartDelayUs = 50000;
    }
    setSerial("A");
    start();
    // The thread is inside rtlsdr_read_async, whose read is not under way yet:
    // the library refuses the first cancels, and a single one would leave stop
    // waiting for good.
    EXPECT_TRUE(eventually([&] { return !rtlCalls("read_async A").empty(); }));
    stop();
    EXPECT_FALSE(radio->open());
    EXPECT_GE(rtlCalls("cancel_async lost A").size(), 1u);
    EXPECT_GE(rtlCalls("cancel_async A").size(), 1u);
    const strings j = journalWithoutLostCancels();
    EXPECT_EQ(j[j.size() - 2], "read_async ended A");
    EXPECT_EQ(j.back(), "close A");
    EXPECT_EQ(rtlMisuse(), 0);
}

TEST_F(RtlLifecycle, AStopRightAfterStartNeverBeginsTheRead)
{
    setSerial("A");
    // Both calls share one strand task, so no other work of the strand can come between start and
    // stop.
    onStrand([&] {
        radio->start();
        radio->stop();
    });
    EXPECT_FALSE(radio->open());
    EXPECT_EQ(rtlJournal().back(), "close A");
    EXPECT_EQ(rtlMisuse(), 0);
}

// Dropping the radio without a stop must still end the read and close the dongle. The close may
// happen on another thread, so the test waits for it.
TEST_F(RtlLifecycle, DestroyingARunningRadioStopsItFirst)
{
    setSerial("A");
    start();
    EXPECT_TRUE(eventually([&] { return rtlBuffersSent(dongleA) > 2; }));
    // The last reference may go with a task still queued on the pool.
    radio.reset();
    EXPECT_TRUE(eventually([&] { return rtlJournal().back() == "close A"; }));
    EXPECT_EQ(rtlMisuse(), 0);
}

} // namespace
} // namespace vc::test
