// Samples from the library's stream threads into the receivers: the scale
// the gain events set, the peaks and their report, the two tuners of an
// RSPduo, a tone's strength at a transceiver; overload and removal events.
#include <cmath>

#include <mutex>

#include "core/radio/proxy_mod_demod.h"
#include "dsp/buffer/array_handle.h"
#include "sdrplay_radio_fixture.h"

namespace vc::test {
namespace {

using SdrplayStream = SdrplayRadioFixture;

// Copies the filled part of the receiver's current block. Call it after waitDelivered(), since the
// stream thread writes the block.
std::vector<complexf> received(const hwReceiver& r)
{
    return std::vector<complexf>(r.block.data(), r.block.data() + r.fill);
}

sdrplay_api_EventParamsT gainEvent(double dB)
{
    sdrplay_api_EventParamsT p{};
    p.gainParams.currGain = dB;
    return p;
}

sdrplay_api_EventParamsT overloadEvent(sdrplay_api_PowerOverloadCbEventIdT type)
{
    sdrplay_api_EventParamsT p{};
    p.powerOverloadParams.powerOverloadChangeType = type;
    return p;
}

// Codes are divided by 32768 until a gain event changes the scale. 20 dB gives that same scale,
// and 20 dB more divides it by 10.
TEST_F(SdrplayStream, CodesBecomeSamplesAtTheScaleTheGainEventsSet)
{
    make();
    start();
    const std::vector<short> i = {1, -2, 32767, -32768};
    const std::vector<short> q = {-1, 3, -32768, 32767};
    lib().push(0, i, q);
    lib().waitDelivered();
    std::vector<complexf> got = received(radio->receivers[0]);
    ASSERT_EQ(got.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        // Exact comparison is sound: a 16-bit code fits a float, and dividing by a power of two
        // does not round.
        EXPECT_EQ(got[k].real(), i[k] / 32768.0f) << k;
        EXPECT_EQ(got[k].imag(), q[k] / 32768.0f) << k;
    }

    lib().event(sdrplay_api_GainChange, sdrplay_api_Tuner_A, gainEvent(20.0));
    lib().waitEvents();
    EXPECT_DOUBLE_EQ(radio->scale(0), 1.0 / 32768.0);
    lib().event(sdrplay_api_GainChange, sdrplay_api_Tuner_A, gainEvent(40.0));
    // Tuner 5 does not exist and NAN is no gain; neither may disturb the scale set by the 40 dB
    // event.
    lib().event(sdrplay_api_GainChange, 5, gainEvent(0.0));
    lib().event(sdrplay_api_GainChange, sdrplay_api_Tuner_A, gainEvent(NAN));
    lib().waitEvents();
    EXPECT_DOUBLE_EQ(radio->scale(0), 1.0 / 327680.0);
    EXPECT_DOUBLE_EQ(radio->scale(1), 1.0 / 32768.0);
    lib().push(0, {3277}, {-3277});
    lib().waitDelivered();
    got = received(radio->receivers[0]);
    // The block is not full yet, so the new sample joins the first four as number 4.
    ASSERT_EQ(got.size(), 5u);
    // Worked out in double and then narrowed, so that the exact comparison below sees the same
    // rounding.
    const float s = static_cast<float>(1.0 / 327680.0);
    EXPECT_EQ(got[4], complexf(s * 3277.0f, s * -3277.0f));
}

// Guards iqBlocks, which the callback fills while the test's thread waits and reads.
std::mutex iqLock;
std::vector<std::vector<complexf>> iqBlocks;
// The callback owns the handle: it copies the samples out first and deletes it last.
void onIQ(arrayHandle* h, double, int)
{
    const buff<complexf> b = arrayBuff<complexf>(h);
    std::lock_guard guard(iqLock);
    iqBlocks.emplace_back(b.begin(), b.end());
    delete h;
}

TEST_F(SdrplayStream, ATransceiverSendsTheCodesOnScaledExactly)
{
    make();
    set(radio->SampleRate, 768000);
    const auto v = onRadio([&] {
        radio->addVtrx(99000000, 0, 0);
        return radio->vtrxs().back();
    });
    iqBlocks.clear();
    // Bound before start(), so the first block cannot pass unseen.
    onStrandOf(*v, [&] {
        v->newIQ.bind(&onIQ);
        v->SendIQ.requestSet(true);
        v->start();
    });
    start();
    // The first block of a receiver is 512 samples.
    std::vector<short> i(512), q(512);
    for (int k = 0; k < 512; ++k) {
        i[k] = static_cast<short>(k * 64 - 16384);
        q[k] = static_cast<short>(k == 7 ? -32768 : 32767 - k);
    }
    lib().push(0, i, q);
    lib().waitDelivered();
    // waitDelivered() covers the receiver only; the transceiver passes its block on later.
    ASSERT_TRUE(eventually([] {
        std::lock_guard guard(iqLock);
        return !iqBlocks.empty();
    }));
    std::lock_guard guard(iqLock);
    ASSERT_EQ(iqBlocks[0].size(), 512u);
    for (int k = 0; k < 512; ++k) ASSERT_EQ(iqBlocks[0][k], complexf(i[k] / 32768.0f, q[k] / 32768.0f)) << k;
}

TEST_F(SdrplayStream, LevelsComeFromQAfter200MsAndMinus32768NeverCounts)
{
    make();
    set(radio->SampleRate, 2000000);
    start();
    // 400000 samples are 200 ms at 2 MS/s: not yet above.
    pushFlat(0, 399999, 30000, -32768);
    pushFlat(0, 1, 30000, -1000);
    lib().waitDelivered();
    // Exactly 400000 samples so far; the report needs more than that.
    EXPECT_EQ(radio->adcPeak.get(), 0.0);
    pushFlat(0, 2000, 30000, 500);
    lib().waitDelivered();
    // 1000 is the largest Q that counts: -32768 is left out and the later 500 is smaller.
    EXPECT_EQ(radio->adcPeak.get(), 1000 / 16184.0);
    EXPECT_EQ(radio->adcPeak2.get(), 0.0);
    // The report started a new interval.
    pushFlat(0, 402000, 0, 16184);
    lib().waitDelivered();
    // 16184 / 16184 = 1, with nothing left of the first interval's peak.
    EXPECT_EQ(radio->adcPeak.get(), 1.0);
}

TEST_F(SdrplayStream, ADualRspduoFeedsTwoReceiversAndReportsBothTunersTogether)
{
    make({{"SER1", SDRPLAY_RSPduo_ID, sdrplay_api_RspDuoMode_Single_Tuner | sdrplay_api_RspDuoMode_Master}});
    set(radio->SampleRate, 2000000);
    set(radio->Model, std::string("RSPduo"));
    start();
    ASSERT_EQ(lib().streamThreads(), 2);
    lib().event(sdrplay_api_GainChange, sdrplay_api_Tuner_B, gainEvent(40.0));
    lib().waitEvents();
    lib().push(0, {100}, {200});
    lib().push(1, {300}, {400});
    lib().waitDelivered();
    ASSERT_EQ(received(radio->receivers[0]).size(), 1u);
    ASSERT_EQ(received(radio->receivers[1]).size(), 1u);
    EXPECT_EQ(received(radio->receivers[0])[0], complexf(100 / 32768.0f, 200 / 32768.0f));
    const float sb = static_cast<float>(1.0 / 327680.0);
    // Only tuner B got the 40 dB event, so its samples are ten times smaller than A's scale would
    // make them.
    EXPECT_EQ(received(radio->receivers[1])[0], complexf(sb * 300.0f, sb * 400.0f));

    // The count is the tuners' together: 402000 of them since the last report.
    pushFlat(0, 199999, 0, 1618);
    pushFlat(1, 200000, 0, 3236);
    lib().waitDelivered();
    EXPECT_EQ(radio->adcPeak.get(), 0.0);
    // Silent samples bring the report without changing either peak.
    pushFlat(1, 2000, 0, 0);
    lib().waitDelivered();
    EXPECT_DOUBLE_EQ(radio->adcPeak.get(), 1618 / 16184.0);
    // Both peaks appear in the same report. They come from the raw codes, so B's gain event does
    // not alter its value.
    EXPECT_DOUBLE_EQ(radio->adcPeak2.get(), 3236 / 16184.0);
}

TEST_F(SdrplayStream, A3277CodeToneReadsMinus10DbAtItsTransceiver)
{
    make();
    set(radio->SampleRate, 768000);
    const auto v = onRadio([&] {
        radio->addVtrx(99000000, 0, 0);
        return radio->vtrxs().back();
    });
    onStrandOf(*v, [&] {
        v->setModulation(std::make_shared<proxyModDemod>(makePrivateStrand()));
        v->start();
    });
    start();
    const double centre = static_cast<double>(radio->receivers[0].frequency.load());
    // Phase advance per sample for a tone 1 kHz above the transceiver, measured from the
    // receiver's centre.
    const double step = 2.0 * M_PI * (99001000.0 - centre) / 768000.0;
    lib().freeRun(true, 3277, 1024, step);
    const auto chunks = [&] { return onStrandOf(*v, [&] { return v->rxChunks(); }); };
    // Waits for 200 further chunks so that the strength has settled on the tone.
    const std::uint64_t until = chunks() + 200;
    ASSERT_TRUE(eventually([&] { return chunks() >= until; }));
    // Read while the tone is still running; it is switched off only afterwards.
    const double strength = v->signalStrength.get();
    lib().freeRun(false, 0, 1, 0.0);
    stop();
    std::printf("3277-code tone: signalStrength %.3f dB\n", strength);
    // 3277 / 32768 is about 0.1, and 10·log10(0.1) = -10.
    EXPECT_NEAR(strength, -10.0, 0.05);
}

TEST_F(SdrplayStream, OverloadsAreSetOnTheStrandAndAcknowledgedOnTheirTuner)
{
    make({{"SER1", SDRPLAY_RSPduo_ID, sdrplay_api_RspDuoMode_Single_Tuner | sdrplay_api_RspDuoMode_Master}});
    set(radio->SampleRate, 2000000);
    set(radio->Model, std::string("RSPduo"));
    start();
    lib().clearJournal();
    lib().event(sdrplay_api_PowerOverloadChange, sdrplay_api_Tuner_A, overloadEvent(sdrplay_api_Overload_Detected));
    lib().waitEvents();
    // An empty job on the radio's strand: once it has run, the flag set there by the event is in
    // place.
    onRadio([] {});
    EXPECT_TRUE(radio->adcOverload.get());
    EXPECT_FALSE(radio->adcOverload2.get());
    lib().event(sdrplay_api_PowerOverloadChange, sdrplay_api_Tuner_B, overloadEvent(sdrplay_api_Overload_Detected));
    lib().event(sdrplay_api_PowerOverloadChange, sdrplay_api_Tuner_A, overloadEvent(sdrplay_api_Overload_Corrected));
    lib().waitEvents();
    onRadio([] {});
    EXPECT_FALSE(radio->adcOverload.get());
    EXPECT_TRUE(radio->adcOverload2.get());
    // Each event is acknowledged once, the correction as well, in the order of the events and on
    // the tuner it came from.
    EXPECT_EQ(words(updates()), (std::vector<sdrplayUpdate>{{1, 0x4000000, 0}, {2, 0x4000000, 0}, {1, 0x4000000, 0}}));
}

TEST_F(SdrplayStream, ARemovedDeviceIsReleasedAndARestartFindsItAgain)
{
    make();
    start();
    ::testing::internal::CaptureStdout();
    lib().event(sdrplay_api_DeviceRemoved, sdrplay_api_Tuner_A, {});
    // An event number with no meaning here; it must pass without effect.
    lib().event(9, sdrplay_api_Tuner_A, {});
    // The release happens after the event has returned, so it has to be waited for.
    ASSERT_TRUE(eventually([&] { return !radio->deviceSelected(); }));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("sdrplay_api_EventCb: sdrplay_api_DeviceRemoved\n"), std::string::npos);
    EXPECT_EQ(log.count("sdrplay device removed"), 1);
    // The claim is gone without a stop() from the test, which is what lets the start below select
    // the device again.
    EXPECT_EQ(lib().claimed(), 0);
    EXPECT_FALSE(lib().streaming());
    start();
    EXPECT_TRUE(lib().streaming());
    pushFlat(0, 10, 1, 1);
    lib().waitDelivered();
    EXPECT_EQ(received(radio->receivers[0]).size(), 10u);
}

} // namespace
} // namespace vc::test
