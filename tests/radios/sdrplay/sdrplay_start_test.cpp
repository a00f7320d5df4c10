// SDRPlayRadio running: the start sequence as the library sees it, its
// failures, stop, and "dotune" with its gate.
#include "sdrplay_radio_fixture.h"

namespace vc::test {
namespace {

using SdrplayStart = SdrplayRadioFixture;

// Leaves the frequency updates out of a call list. They are sent from the tuning strand, so their
// place among the start's own calls depends on timing; updates with another reason stay in.
std::vector<std::string> withoutTuning(const std::vector<fakesdrplay::call>& journal)
{
    std::vector<std::string> names;
    for (const auto& c : journal)
        if (!(c.name == "Update" && c.reason == sdrplay_api_Update_Tuner_Frf)) names.push_back(c.name);
    return names;
}

// Follows one whole run: the calls of the start, the parameters given to Init, the first tuning
// and the release at stop.
TEST_F(SdrplayStart, StartsInOrderParkedAt1000HzAndSaysSo)
{
    make();
    set(radio->Model, std::string("RSP1A"));
    ::testing::internal::CaptureStdout();
    start();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("radio started\r\n"), std::string::npos);
    EXPECT_TRUE(radio->deviceRunning());
    EXPECT_TRUE(lib().streaming());
    // The lock is held from before the device list is read until after the first update, so no
    // other program can take the device in between.
    EXPECT_EQ(withoutTuning(lib().journal()),
              (std::vector<std::string>{"Open", "ApiVersion", "LockDeviceApi", "GetDevices", "SelectDevice",
                                        "GetDeviceParams", "Init", "Update", "UnlockDeviceApi"}));
    fakesdrplay::call init;
    for (const auto& c : lib().journal())
        if (c.name == "Init") init = c;
    // Init gets a parking frequency of 1000 Hz; the receiver's real one follows through "dotune"
    // once the stream runs.
    EXPECT_EQ(init.a.tunerParams.rfFreq.rfHz, 1000.0);
    EXPECT_EQ(init.a.ctrlParams.agc.enable, sdrplay_api_AGC_CTRL_EN);
    EXPECT_EQ(init.a.ctrlParams.agc.setPoint_dBfs, -30);
    EXPECT_EQ(init.a.ctrlParams.agc.attack_ms, 500);
    EXPECT_EQ(init.a.ctrlParams.agc.decay_ms, 500);
    EXPECT_EQ(init.a.ctrlParams.agc.decay_delay_ms, 200);
    EXPECT_EQ(init.a.ctrlParams.agc.decay_threshold_dB, 5);
    EXPECT_EQ(log.count("sdrplay radio found"), 1);
    // Every lock taken by the start has been matched by an unlock.
    EXPECT_EQ(lib().lockDepth(), 0);
    ASSERT_EQ(radio->vtrxs().size(), 1u);

    // The first open-gate "dotune" sends receiver 0's frequency, then the gate closes.
    settleTuning();
    const auto tuned = frequencyUpdates();
    ASSERT_EQ(tuned.size(), 1u);
    EXPECT_EQ(tuned[0].tuner, 1);
    // The calibration has not been touched, so the frequency goes out unscaled.
    EXPECT_EQ(tuned[0].a.tunerParams.rfFreq.rfHz, static_cast<double>(radio->receivers[0].frequency.load()));
    // Closed by the update just sent; it opens again with the stream's answer or the timeout.
    EXPECT_FALSE(radio->gateOpen());

    ::testing::internal::CaptureStdout();
    stop();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(radio->deviceSelected());
    EXPECT_FALSE(lib().streaming());
    EXPECT_EQ(lib().claimed(), 0);
    // Uninit has to end the callbacks, since the radio may be gone soon after.
    EXPECT_EQ(lib().callbacksAfterUninit(), 0);
    const auto names = lib().callNames();
    // Uninit must come before ReleaseDevice: the stream is ended while the device is still
    // claimed.
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
              (std::vector<std::string>{"Uninit", "ReleaseDevice"}));
}

// Walks the gate through its cases: opened by the stream, held shut against a second change,
// opened by time, and kept shut when the clock runs backwards.
TEST_F(SdrplayStart, TheGateLetsOneFrequencyGoUntilTheStreamAnswersOr601Ms)
{
    make();
    start();
    settleTuning();
    ASSERT_EQ(frequencyUpdates().size(), 1u);
    // The stream reports the change: the gate opens, the calibrated frequency goes.
    pushFlat(0, 16, 0, 0);
    // The gate is opened from the stream's side, so the burst must have been delivered before it
    // is read.
    lib().waitDelivered();
    EXPECT_TRUE(radio->gateOpen());
    // Writing the receiver's frequency sends nothing by itself. Here the calibration set next
    // queues the "dotune"; further down dotune() is called for it.
    onRadio([&] { radio->receivers[0].frequency = 100000000; });
    set(radio->frequencyCalibration, 1.000002);
    settleTuning();
    ASSERT_EQ(frequencyUpdates().size(), 2u);
    // 100000000 × 1.000002 = 100000200.
    EXPECT_EQ(frequencyUpdates().back().a.tunerParams.rfFreq.rfHz, 100000200.0);

    // Two quick changes: one update until the answer or the timeout.
    pushFlat(0, 16, 0, 0);
    lib().waitDelivered();
    // From here the counts start at zero.
    lib().clearJournal();
    onRadio([&] { radio->receivers[0].frequency = 101000000; });
    dotune();
    onRadio([&] { radio->receivers[0].frequency = 102000000; });
    dotune();
    // Only 101000000 went out; 102000000 waits behind the closed gate.
    ASSERT_EQ(frequencyUpdates().size(), 1u);
    // One tick short of the timeout the gate is still shut; the tick added below reaches it
    // exactly, so the limit itself counts as expired.
    ticks += SDRPlayRadio::gateTimeoutTicks - 1;
    dotune();
    EXPECT_EQ(frequencyUpdates().size(), 1u);
    ticks += 1;
    dotune();
    ASSERT_EQ(frequencyUpdates().size(), 2u);
    // The waiting change goes out with the receiver's current value, so nothing is lost by holding
    // it back.
    EXPECT_EQ(frequencyUpdates().back().a.tunerParams.rfFreq.rfHz, 102000000.0 * 1.000002);
    // A clock that went back leaves the gate shut.
    onRadio([&] { radio->receivers[0].frequency = 103000000; });
    // The time since the last update is now negative and must not be taken for an expired timeout.
    ticks -= 100000000;
    dotune();
    EXPECT_EQ(frequencyUpdates().size(), 2u);
}

// A refused frequency will get no answer from the stream, so closing the gate for it would block
// the next attempt until the timeout.
TEST_F(SdrplayStart, AFailedFrequencyUpdateKeepsTheGateOpen)
{
    make();
    start();
    settleTuning();
    pushFlat(0, 16, 0, 0);
    lib().waitDelivered();
    lib().fail("Update", sdrplay_api_RfUpdateError);
    onRadio([&] { radio->receivers[0].frequency = 50000000; });
    dotune();
    // The journal records failed calls too: the start's update and this one.
    ASSERT_EQ(frequencyUpdates().size(), 2u);
    EXPECT_NE(frequencyUpdates().back().result, 0);
    EXPECT_TRUE(radio->gateOpen());
    lib().fail("Update", 0);
    dotune();
    // The same frequency is sent again without any change of clock, so the failed attempt was not
    // remembered as done.
    ASSERT_EQ(frequencyUpdates().size(), 3u);
    EXPECT_EQ(frequencyUpdates().back().result, 0);
    EXPECT_FALSE(radio->gateOpen());
}

TEST_F(SdrplayStart, ADotuneAfterStopSendsNothing)
{
    make();
    start();
    settleTuning();
    stop();
    // Cleared after stop(), so that its Uninit and ReleaseDevice do not count.
    lib().clearJournal();
    // Lets the timeout pass, so that a shut gate cannot be the reason why nothing is sent.
    ticks += SDRPlayRadio::gateTimeoutTicks;
    onRadio([&] { radio->receivers[0].frequency = 60000000; });
    dotune();
    EXPECT_TRUE(lib().journal().empty());
}

// One gate serves both tuners: B's frequency waits until A's change has been answered.
TEST_F(SdrplayStart, ADualRspduoTunesTunerBOnceTunerAIsAnswered)
{
    make({{"SER1", SDRPLAY_RSPduo_ID, sdrplay_api_RspDuoMode_Single_Tuner | sdrplay_api_RspDuoMode_Master}});
    set(radio->SampleRate, 2000000);
    set(radio->Model, std::string("RSPduo"));
    start();
    settleTuning();
    // Tuner A went first and closed the gate; B follows the answer.
    auto tuned = frequencyUpdates();
    ASSERT_EQ(tuned.size(), 1u);
    EXPECT_EQ(tuned[0].tuner, 1);
    // Bursts number the tuners from 0, the journal from 1: this answers for tuner 1.
    pushFlat(0, 16, 0, 0);
    lib().waitDelivered();
    // The earlier "dotune" has already run and left B waiting, so another one is needed to send
    // it.
    dotune();
    tuned = frequencyUpdates();
    ASSERT_EQ(tuned.size(), 2u);
    EXPECT_EQ(tuned[1].tuner, 2);
    EXPECT_EQ(tuned[1].b.tunerParams.rfFreq.rfHz, static_cast<double>(radio->receivers[1].frequency.load()));
}

// Each row: a call made to fail, the line logged, and what is left.
TEST_F(SdrplayStart, EveryFailureOfTheStartIsLoggedAndLeavesNoClaim)
{
    struct row {
        const char* call;
        const char* line;
        // Whether the start goes on to stream in spite of the failure; the expected claim and
        // selection follow from it.
        bool streams;
    };
    // Failing to lock or unlock is only logged, while the other four end the start. The logged
    // name is spelled UnLockDeviceApi, unlike the journal's UnlockDeviceApi.
    const row rows[] = {
        {"LockDeviceApi", "sdrplay_api_LockDeviceApi sdrplay_api_Fail", true},
        {"GetDevices", "sdrplay_api_GetDevices sdrplay_api_Fail", false},
        {"SelectDevice", "sdrplay_api_SelectDevice sdrplay_api_Fail", false},
        {"GetDeviceParams", "sdrplay_api_GetDeviceParams sdrplay_api_Fail", false},
        {"Init", "sdrplay_api_Init sdrplay_api_Fail", false},
        {"UnlockDeviceApi", "sdrplay_api_UnLockDeviceApi sdrplay_api_Fail", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.call);
        make();
        lib().fail(r.call, sdrplay_api_Fail);
        // The log is shared by all rows; without this the counts would include the rows before.
        log.clear();
        start();
        EXPECT_EQ(log.count(r.line), 1);
        EXPECT_EQ(lib().streaming(), r.streams);
        EXPECT_EQ(lib().claimed(), r.streams ? 1 : 0);
        EXPECT_EQ(radio->deviceSelected(), r.streams);
        // With the call failed there is no list to search, so the serial is reported missing as
        // well.
        if (std::string(r.call) == "GetDevices") {
            EXPECT_EQ(log.count("sdrplay Serial not found"), 1);
        }
        // Whatever failed, the next start claims the device and streams.
        lib().fail(r.call, 0);
        // In the rows that streamed this is a restart of a running radio, in the others a first
        // success; both must end with one claim.
        start();
        EXPECT_TRUE(lib().streaming());
        EXPECT_EQ(lib().claimed(), 1);
        stop();
        EXPECT_EQ(lib().claimed(), 0);
        // Uninit must not be called for a device that was never initialised, whichever step
        // failed.
        EXPECT_EQ(log.count("sdrplay_api_Uninit sdrplay_api_NotInitialised"), 0);
        drop();
    }
}

// The radio still asks for "SER1" while only "OTHER" is listed; this early exit must give the lock
// back.
TEST_F(SdrplayStart, NoMatchingSerialReleasesTheLockAndNeverStreams)
{
    make({{"OTHER", SDRPLAY_RSP1A_ID}});
    start();
    EXPECT_EQ(log.count("sdrplay Serial not found"), 1);
    EXPECT_EQ(lib().lockDepth(), 0);
    EXPECT_FALSE(lib().streaming());
    EXPECT_EQ(lib().samplesDelivered(), 0u);
}

TEST_F(SdrplayStart, MissingParametersStillInitialiseWithTheDefaults)
{
    make();
    lib().handOutNoParams(true);
    start();
    EXPECT_EQ(log.count("sdrplay deviceParams == nullptr"), 1);
    // The stream runs but deviceRunning() is false: without parameters there is nothing to write
    // settings into, so gain and tuning are skipped.
    EXPECT_TRUE(lib().streaming());
    EXPECT_FALSE(radio->deviceRunning());
    // Nothing to tune, nothing to write.
    set(radio->rxGain, 1);
    dotune();
    EXPECT_TRUE(updates().empty());
}

// ReleaseDevice must follow even when Uninit reports an error, or the claim would block the next
// start.
TEST_F(SdrplayStart, AFailedUninitStillReleasesTheDevice)
{
    make();
    start();
    lib().fail("Uninit", sdrplay_api_HwError);
    stop();
    EXPECT_EQ(log.count("sdrplay_api_Uninit sdrplay_api_HwError"), 1);
    EXPECT_FALSE(radio->deviceSelected());
    EXPECT_EQ(lib().claimed(), 0);
    EXPECT_FALSE(lib().streaming());
    lib().fail("Uninit", 0);
    start();
    EXPECT_TRUE(lib().streaming());
}

TEST_F(SdrplayStart, AFailedReleaseIsLoggedAndTheSelectionCleared)
{
    make();
    start();
    lib().fail("ReleaseDevice", sdrplay_api_Fail);
    stop();
    EXPECT_EQ(log.count("sdrplay_api_ReleaseDevice sdrplay_api_Fail"), 1);
    // The radio forgets the device although the library refused the release; the library's own
    // claim is not checked here.
    EXPECT_FALSE(radio->deviceSelected());
}

TEST_F(SdrplayStart, WithoutAnApiTheStartSaysSo)
{
    // Has to come before make(), so that the new radio finds no library. make() then lists no
    // devices, and lib() cannot be used in this test.
    useFolder((scratch / "nowhere").string());
    make();
    start();
    EXPECT_EQ(log.count("sdrplay dll 0"), 1);
    EXPECT_FALSE(radio->deviceSelected());
}

TEST_F(SdrplayStart, ASecondStartRestartsRatherThanLosingTheDevice)
{
    make();
    start();
    // No stop() in between: the second start has to release the device itself.
    start();
    EXPECT_TRUE(lib().streaming());
    EXPECT_EQ(lib().claimed(), 1);
    // Selecting a device still claimed would log this line.
    EXPECT_EQ(log.count("sdrplay_api_SelectDevice sdrplay_api_Fail"), 0);
}

} // namespace
} // namespace vc::test
