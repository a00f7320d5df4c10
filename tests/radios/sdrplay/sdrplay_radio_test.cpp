// SDRPlayRadio's set-up side: the model rows, the gains as LNA states, the
// switches of every model as the library receives them, and the rate table.
#include <functional>

#include "sdrplay_radio_fixture.h"

namespace vc::test {
namespace {

using SdrplayRadio = SdrplayRadioFixture;

// Flattens the list to "value:label" strings in list order and skips empty items, so one vector
// comparison covers values, names, order and duplicates.
std::vector<std::string> labels(const asyncCollection<ValueLabelItem>& list)
{
    std::vector<std::string> got;
    for (const auto& item : list.items())
        if (item) got.push_back(std::to_string(item->Value.get()) + ":" + item->Label.get());
    return got;
}

// Walks every listed model with a radio of its own, then checks on one more radio what an unknown
// name and a repeated name do to the published rows.
TEST_F(SdrplayRadio, ModelRowsPublishGainsAntennasAndClockOutput)
{
    struct row {
        const char* model;
        int max, min;
        std::vector<std::string> antennas;
        bool clockOut;
    };
    const row rows[] = {
        {"RSP1", 3, 0, {"0:RX"}, false},
        {"RSP1A", 9, 0, {"0:RX"}, false},
        {"RSP1B", 9, 0, {"0:RX"}, false},
        {"RSP2", 8, 0, {"0:A", "1:B", "2:Hi-Z"}, false},
        {"RSPduo", 9, 0, {"0:50 ohm", "1:Hi-Z"}, true},
        {"RSPdx", 27, 0, {"0:A", "1:B", "2:C"}, false},
        {"RSPdxR2", 27, 0, {"0:A", "1:B", "2:C"}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.model);
        // A fresh radio for each row: setting a listed model appends to Antennas, so a reused
        // radio would still show the former row's entries.
        make();
        set(radio->Model, std::string(r.model));
        EXPECT_EQ(radio->maxRxRFGain.get(), r.max);
        EXPECT_EQ(radio->minRxRFGain.get(), r.min);
        // The IF range is 20 to 59 in every row, so it is written here and not carried in the
        // table.
        EXPECT_EQ(radio->maxRxIFGain.get(), 59);
        EXPECT_EQ(radio->minRxIFGain.get(), 20);
        EXPECT_EQ(labels(radio->Antennas), r.antennas);
        EXPECT_EQ(radio->HasClockOut.get(), r.clockOut);
        // Waits until this radio is gone before the next make() puts another in its place.
        drop();
    }

    // A name not listed changes nothing but the IF range; twice appends twice.
    make();
    set(radio->Model, std::string("RSP2"));
    set(radio->Model, std::string("rsp2"));
    // The lower-case "rsp2" does not match, so the maximum is still the 8 that "RSP2" set.
    EXPECT_EQ(radio->maxRxRFGain.get(), 8);
    set(radio->Model, std::string("RSP2"));
    // Three entries from the first "RSP2", none from "rsp2" and three more from the second "RSP2":
    // the list is not cleared between models.
    EXPECT_EQ(labels(radio->Antennas), (std::vector<std::string>{"0:A", "1:B", "2:Hi-Z", "0:A", "1:B", "2:Hi-Z"}));
}

// The rate and the model together decide whether an RSPduo counts as two converters; the second
// receiver is added when both fit.
TEST_F(SdrplayRadio, AnRspduoAtTwoMegahertzHasTwoAdcsAndOneSecondReceiver)
{
    make();
    // One receiver exists before any model is set, so the one added below has index 1.
    EXPECT_EQ(radio->receivers.size(), 1u);
    set(radio->SampleRate, 2000000);
    set(radio->Model, std::string("RSPduo"));
    EXPECT_EQ(radio->maxADCs.get(), 2);
    EXPECT_EQ(radio->maxHwReceivers.get(), 2);
    EXPECT_EQ(radio->maxRxRFGain2.get(), 9);
    // ASSERT rather than EXPECT, because the lines below index receivers[1].
    ASSERT_EQ(radio->receivers.size(), 2u);
    EXPECT_EQ(radio->receivers[1].adc.load(), 1);
    EXPECT_EQ(radio->receivers[1].frequency.load(), 99000000);
    EXPECT_EQ(radio->receivers[1].sampleRate.load(), 2000000);
    // Set again (through another model): still one second receiver.
    set(radio->Model, std::string("RSP1A"));
    set(radio->Model, std::string("RSPduo"));
    // The way through RSP1A and back must not append a third receiver, although setting the model
    // does append antennas again.
    EXPECT_EQ(radio->receivers.size(), 2u);
    // At another rate the RSPduo is one tuner.
    set(radio->SampleRate, 768000);
    // Only the published maxima are checked after the rate change, not the number of entries in
    // receivers.
    EXPECT_EQ(radio->maxADCs.get(), 1);
    EXPECT_EQ(radio->maxHwReceivers.get(), 1);
}

// LNA states run against the gain: for the range 0..9 the state is 9 minus the gain, so gain 9
// gives state 0 and gain 0 gives state 9. An update goes out only when the state differs from the
// one the device holds.
TEST_F(SdrplayRadio, GainStepsBecomeLnaStatesAndAnUnchangedStateSendsNothing)
{
    make();
    set(radio->Model, std::string("RSP1A"));
    set(radio->rxGain, 9);
    start();
    // LNA state 0 is what the device holds already: no gain update at start.
    for (const auto& c : updates()) EXPECT_NE(c.reason, unsigned(sdrplay_api_Update_Tuner_Gr));
    set(radio->rxGain, 0);
    auto gains = updates();
    // Guards the back() calls below, which need at least one element.
    ASSERT_FALSE(gains.empty());
    // 0x8000 is the gain reason, on tuner 1. Only the last update is compared, since the journal
    // still holds the frequency updates of the start.
    EXPECT_EQ(words({gains.back()}), (std::vector<sdrplayUpdate>{{1, 0x8000, 0}}));
    EXPECT_EQ(gains.back().a.tunerParams.gain.LNAstate, 9);
    set(radio->rxGain, 9);
    // Gain 9 was silent at the start but is sent here, because the device now holds state 9 and
    // has to go back to 0.
    EXPECT_EQ(updates().back().a.tunerParams.gain.LNAstate, 0);
    // Outside the range: refused, logged, nothing sent.
    lib().clearJournal();
    set(radio->rxGain, 12);
    // 12 is stopped by the range check before the library is called, hence one log line and an
    // empty journal.
    EXPECT_TRUE(updates().empty());
    EXPECT_EQ(log.count("sdrplay gain 12 outside 0..9"), 1);
    // Tuner B's gain belongs to an RSPduo only.
    set(radio->rxGain2, 7);
    // The model is still RSP1A, so rxGain2 has no tuner to act on.
    EXPECT_TRUE(updates().empty());
}

// Each tuner has its own gain, and changing one must leave the other's state alone.
TEST_F(SdrplayRadio, TunerBGainOnADualRspduo)
{
    // The record offers both Single_Tuner and Master; with the rate of 2000000 and the RSPduo
    // model this gives a start on both tuners.
    make({{"SER1", SDRPLAY_RSPduo_ID, sdrplay_api_RspDuoMode_Single_Tuner | sdrplay_api_RspDuoMode_Master}});
    set(radio->SampleRate, 2000000);
    set(radio->Model, std::string("RSPduo"));
    start();
    // Both tuners at rxGain 3: LNA 6, sent at start on each.
    std::vector<sdrplayUpdate> gains;
    // Keeps the gain updates alone, as the start has also sent frequency updates to the same
    // journal.
    for (const auto& c : updates())
        if (c.reason == sdrplay_api_Update_Tuner_Gr) gains.push_back({c.tuner, c.reason, c.extended});
    // The order counts too: tuner 1 first, then tuner 2.
    EXPECT_EQ(gains, (std::vector<sdrplayUpdate>{{1, 0x8000, 0}, {2, 0x8000, 0}}));
    set(radio->rxGain2, 9);
    // Taken by value, because updates() returns a temporary vector and a plain reference into it
    // would dangle after this statement.
    const auto last = updates().back();
    EXPECT_EQ(words({last}), (std::vector<sdrplayUpdate>{{2, 0x8000, 0}}));
    // Each journal entry holds the parameters of both tuners: B went to 9 - 9 = 0, while A keeps 9
    // - 3 = 6.
    EXPECT_EQ(last.b.tunerParams.gain.LNAstate, 0);
    EXPECT_EQ(last.a.tunerParams.gain.LNAstate, 6);
}

// One switch of one model: the property, its value before (not journalled)
// and after, the updates the library receives and what the parameters hold.
struct switchRow {
    const char* model;
    // Must be one of the names setMember below compares with; another name would set nothing and
    // send nothing.
    const char* member;
    int before; // -1: leave as it is
    int value;
    // The exact list expected, as {tuner, reason, extended}; empty means that the switch must not
    // reach the library.
    std::vector<sdrplayUpdate> sent;
    // Run on the last update sent; nullptr in the rows that send nothing.
    std::function<bool(const fakesdrplay::call&)> holds;
};

// One radio runs through the whole table, so each row starts from what the rows above it left
// behind.
TEST_F(SdrplayRadio, SwitchesOfEveryModelReachTheLibrary)
{
    using c = const fakesdrplay::call&;
    // The order of the rows matters. On the RSP2, antenna 0 after 2 has to leave the AM port and
    // sends 0x100, while antenna 0 after 1 only moves antennaSel and sends 0x200. On the RSPduo,
    // RFNotch drives the AM notch while antenna 1 is chosen and the RF notch after antenna 0.
    // Moving or inserting a row can change what its neighbours should send.
    const std::vector<switchRow> rows = {
        {"RSP2", "Antenna", -1, 2, {{1, 0x100, 0}}, [](c x) { return x.a.rsp2TunerParams.amPortSel == 1; }},
        {"RSP2", "Antenna", -1, 0, {{1, 0x100, 0}},
         [](c x) { return x.a.rsp2TunerParams.amPortSel == 0 && x.a.rsp2TunerParams.antennaSel == 5; }},
        {"RSP2", "Antenna", -1, 1, {{1, 0x200, 0}}, [](c x) { return x.a.rsp2TunerParams.antennaSel == 6; }},
        {"RSP2", "Antenna", -1, 0, {{1, 0x200, 0}}, [](c x) { return x.a.rsp2TunerParams.antennaSel == 5; }},
        {"RSPduo", "Antenna", -1, 2, {}, nullptr},
        {"RSPduo", "Antenna", -1, 1, {{1, 0x10000000, 0}},
         [](c x) { return x.a.rspDuoTunerParams.tuner1AmPortSel == 1; }},
        {"RSPduo", "RFNotch", 0, 1, {{1, 0x20000000, 0}},
         [](c x) { return x.a.rspDuoTunerParams.tuner1AmNotchEnable == 1; }},
        {"RSPduo", "Antenna", -1, 0, {{1, 0x10000000, 0}},
         [](c x) { return x.a.rspDuoTunerParams.tuner1AmPortSel == 0; }},
        {"RSPduo", "RFNotch", 0, 1, {{1, 0x40000000, 0}}, [](c x) { return x.a.rspDuoTunerParams.rfNotchEnable == 1; }},
        {"RSPdx", "Antenna", -1, 2, {{1, 0, 0x4}}, [](c x) { return x.dev.rspDxParams.antennaSel == 2; }},
        {"RSPdx", "Antenna", -1, 3, {}, nullptr},
        {"RSPdxR2", "Antenna", -1, 1, {{1, 0, 0x4}}, [](c x) { return x.dev.rspDxParams.antennaSel == 1; }},
        {"RSP1", "Antenna", -1, 2, {}, nullptr},
        {"RSP2", "BiasT", 0, 1, {{1, 0x80, 0}}, [](c x) { return x.a.rsp2TunerParams.biasTEnable == 1; }},
        {"RSPduo", "BiasT", 0, 1, {{2, 0x8000000, 0}}, [](c x) { return x.a.rspDuoTunerParams.biasTEnable == 1; }},
        {"RSP1A", "BiasT", 0, 1, {{1, 0x10, 0}}, [](c x) { return x.a.rsp1aTunerParams.biasTEnable == 1; }},
        {"RSP1B", "BiasT", 1, 0, {{1, 0x10, 0}}, [](c x) { return x.a.rsp1aTunerParams.biasTEnable == 0; }},
        {"RSPdx", "BiasT", 0, 1, {{1, 0, 0x2}}, [](c x) { return x.dev.rspDxParams.biasTEnable == 1; }},
        {"RSP1", "BiasT", 0, 1, {}, nullptr},
        {"RSP2", "RFNotch", 0, 1, {{1, 0x400, 0}}, [](c x) { return x.a.rsp2TunerParams.rfNotchEnable == 1; }},
        {"RSP1A", "RFNotch", 0, 1, {{1, 0x20, 0}}, [](c x) { return x.dev.rsp1aParams.rfNotchEnable == 1; }},
        {"RSPdx", "RFNotch", 0, 1, {{1, 0, 0x8}}, [](c x) { return x.dev.rspDxParams.rfNotchEnable == 1; }},
        {"RSPduo", "DABNotch", 0, 1, {{1, 0x80000000u, 0}},
         [](c x) { return x.a.rspDuoTunerParams.rfDabNotchEnable == 1; }},
        {"RSP1A", "DABNotch", 0, 1, {{1, 0x40, 0}}, [](c x) { return x.dev.rsp1aParams.rfDabNotchEnable == 1; }},
        {"RSPdxR2", "DABNotch", 0, 1, {{1, 0, 0x10}}, [](c x) { return x.dev.rspDxParams.rfDabNotchEnable == 1; }},
        {"RSP2", "DABNotch", 0, 1, {}, nullptr},
        {"RSPduo", "ClockOut", 0, 1, {{1, 0x1000, 0}}, [](c x) { return x.dev.rspDuoParams.extRefOutputEn == 1; }},
        {"RSP1A", "ClockOut", 0, 1, {}, nullptr},
    };
    // The device listed is an RSP1A throughout; the rows change only the Model property, and that
    // decides which parameters and reason words are used.
    make();
    start();
    // Without a running device no row would send an update, and the rows expecting silence would
    // pass for the wrong reason.
    ASSERT_TRUE(radio->deviceRunning());
    // Maps the table's names to the properties, on the radio's strand. The switches other than
    // Antenna are booleans, so any value but 0 means on.
    const auto setMember = [&](const std::string& member, int v) {
        onRadio([&] {
            if (member == "Antenna") radio->Antenna.requestSet(v);
            else if (member == "BiasT") radio->BiasT.requestSet(v != 0);
            else if (member == "RFNotch") radio->RFNotch.requestSet(v != 0);
            else if (member == "DABNotch") radio->DABNotch.requestSet(v != 0);
            else if (member == "ClockOut") radio->ClockOut.requestSet(v != 0);
        });
    };
    for (const switchRow& r : rows) {
        SCOPED_TRACE(std::string(r.model) + " " + r.member + " " + std::to_string(r.value));
        set(radio->Model, std::string(r.model));
        // Puts the switch in a known state first, so that the value under test is a real change:
        // the RSP1B row goes from on to off.
        if (r.before >= 0) setMember(r.member, r.before);
        // Drops whatever the model change and the preparing value sent; only the step below is
        // measured.
        lib().clearJournal();
        setMember(r.member, r.value);
        const auto sent = updates();
        EXPECT_EQ(words(sent), r.sent);
        // The comparison above reports a missing update by itself; the check for empty only keeps
        // back() from reading an empty vector.
        if (r.holds && !sent.empty()) {
            EXPECT_TRUE(r.holds(sent.back()));
        }
    }
}

// Switches set before the start send no update of their own; their values must already be in the
// parameters when Init is called.
TEST_F(SdrplayRadio, SwitchesSetWhileStoppedAreWrittenAtStart)
{
    make();
    set(radio->Model, std::string("RSP1A"));
    set(radio->BiasT, true);
    set(radio->DABNotch, true);
    EXPECT_TRUE(lib().journal().empty() || updates().empty());
    start();
    // Init's journal entry is copied because it shows the parameters at the moment the device
    // begins to run, before later updates.
    fakesdrplay::call init;
    for (const auto& c : lib().journal())
        if (c.name == "Init") init = c;
    EXPECT_EQ(init.a.rsp1aTunerParams.biasTEnable, 1);
    EXPECT_EQ(init.dev.rsp1aParams.rfDabNotchEnable, 1);
    // RFNotch was not touched, so it must stay off beside the two that were set.
    EXPECT_EQ(init.dev.rsp1aParams.rfNotchEnable, 0);
}

// Moves between two rows of the table on a running radio, with a refused rate in between, and
// checks that each accepted change goes out as a single update.
TEST_F(SdrplayRadio, TheRateTableWritesTheConverterAndTheTuner)
{
    make();
    set(radio->SampleRate, 2000000);
    EXPECT_FALSE(radio->keepCentreOutOfPassband);
    start();
    // The start's own updates are dropped so that the count below is that of the rate change
    // alone.
    lib().clearJournal();
    set(radio->SampleRate, 768000);
    auto sent = updates();
    ASSERT_EQ(sent.size(), 1u);
    // Converter and tuner settings travel in one call: the reason word has four bits set,
    // 0x800000, 0x80000, 0x40000 and 0x1.
    EXPECT_EQ(words(sent), (std::vector<sdrplayUpdate>{{1, 0x8C0001, 0}}));
    // A reference into sent, so it must not be used once sent is assigned again further down.
    const auto& x = sent[0];
    // The converter runs at 3072000 and decimation by 4 brings it to the 768000 asked for.
    EXPECT_EQ(x.dev.fsFreq.fsHz, 3072000.0);
    EXPECT_EQ(x.a.ctrlParams.decimation.decimationFactor, 4);
    EXPECT_EQ(x.a.ctrlParams.decimation.enable, 1);
    EXPECT_EQ(x.a.ctrlParams.decimation.wideBandSignal, 1);
    EXPECT_EQ(x.a.tunerParams.bwType, 600);
    EXPECT_EQ(x.a.tunerParams.ifType, 0);
    EXPECT_TRUE(radio->keepCentreOutOfPassband);
    // The receiver has to follow the stream's rate, or it would treat its samples as taken at
    // another speed.
    EXPECT_EQ(radio->receivers[0].sampleRate.load(), 768000);

    // Off the table: the stream would keep 768000 while the receivers took 500000.
    lib().clearJournal();
    set(radio->SampleRate, 500000);
    // The property itself goes back to the last accepted rate, and neither the receiver nor the
    // library sees 500000.
    EXPECT_EQ(radio->SampleRate.get(), 768000);
    EXPECT_EQ(radio->receivers[0].sampleRate.load(), 768000);
    EXPECT_TRUE(updates().empty());
    EXPECT_EQ(log.count("sdrplay sample rate 500000 not offered"), 1);

    // Back to the low-IF row: 6 MHz, no decimation, 1620 kHz.
    set(radio->SampleRate, 2000000);
    sent = updates();
    ASSERT_EQ(sent.size(), 1u);
    // 6000000 is three times the rate asked for, although decimation is off in this row.
    EXPECT_EQ(sent[0].dev.fsFreq.fsHz, 6000000.0);
    EXPECT_EQ(sent[0].a.tunerParams.ifType, 1620);
    EXPECT_EQ(sent[0].a.ctrlParams.decimation.enable, 0);
    // The switches of the former row have to be cleared again: going back must not leave
    // decimation or wideBandSignal on.
    EXPECT_EQ(sent[0].a.ctrlParams.decimation.wideBandSignal, 0);
    EXPECT_FALSE(radio->keepCentreOutOfPassband);
}

// One failing update for each kind of setting; each has its own log line and the property keeps
// the value asked for.
TEST_F(SdrplayRadio, AFailedUpdateIsLoggedWithItsSettingsWordsAndKeepsTheValue)
{
    make();
    set(radio->Model, std::string("RSP1A"));
    start();
    // Set after the start, whose own updates must succeed. The failure holds for every Update from
    // here on, which is why one call is enough. The model changes below are needed because Antenna
    // and ClockOut send nothing on an RSP1A.
    lib().fail("Update", sdrplay_api_HwError);
    set(radio->SampleRate, 1536000);
    set(radio->rxGain, 1);
    set(radio->BiasT, true);
    set(radio->RFNotch, true);
    set(radio->DABNotch, true);
    set(radio->Model, std::string("RSPdx"));
    set(radio->Antenna, 1);
    set(radio->Model, std::string("RSPduo"));
    set(radio->ClockOut, true);
    // The texts must match the log letter for letter, "smaple" included. Each is expected once, so
    // a setting that sent two updates would fail here.
    for (const char* line : {"sdrplay set smaple rate sdrplay_api_HwError", "sdrplay set gain sdrplay_api_HwError",
                             "sdrplay set biasT sdrplay_api_HwError", "sdrplay set rfnotch sdrplay_api_HwError",
                             "sdrplay set dabnotch sdrplay_api_HwError", "sdrplay set antenna sdrplay_api_HwError",
                             "sdrplay set clockout sdrplay_api_HwError"})
        EXPECT_EQ(log.count(line), 1) << line;
    // A refused update does not roll the property back, unlike a rate that is off the table.
    EXPECT_EQ(radio->SampleRate.get(), 1536000);
    EXPECT_TRUE(radio->BiasT.get());
}

// Adding a receiver needs no start and no model; it is appended behind the one already there.
TEST_F(SdrplayRadio, AnAddedReceiverRunsAtTwoMegahertzAndSaysSo)
{
    make();
    ::testing::internal::CaptureStdout();
    onRadio([&] { radio->addReceiver(7000000); });
    // The whole output is compared, so anything else printed during the call would fail the test.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ahwr #############\n");
    ASSERT_EQ(radio->receivers.size(), 2u);
    EXPECT_EQ(radio->receivers[1].frequency.load(), 7000000);
    EXPECT_EQ(radio->receivers[1].sampleRate.load(), 2000000);
}

TEST_F(SdrplayRadio, ARateOffTheTableIsRefusedAndAnnouncedBack)
{
    make();
    set(radio->SampleRate, 1536000);
    // Static so that the callback can reach it without a capture. It outlives the test body, hence
    // the clear() before use when tests are repeated in one process.
    static std::vector<std::int32_t> seen;
    seen.clear();
    radio->SampleRate.bind([](std::int32_t v) { seen.push_back(v); }, radio.get());
    set(radio->SampleRate, 500000);
    // Delivers the queued notifications; before this call the callback may not have run.
    enginePool()->runUpdates();
    EXPECT_EQ(radio->SampleRate.get(), 1536000);
    // The listener hears the accepted rate once and never 500000, so a display that already showed
    // the new value is put right.
    EXPECT_EQ(seen, (std::vector<std::int32_t>{1536000}));
}

// The number of tuners is fixed when the device is selected, so a rate that changes it makes the
// running radio release the device and select it again.
TEST_F(SdrplayRadio, AnRspduoSwitchesBetweenDualAndSingleTunerByRestarting)
{
    make({{"SER1", SDRPLAY_RSPduo_ID, sdrplay_api_RspDuoMode_Single_Tuner | sdrplay_api_RspDuoMode_Master}});
    set(radio->SampleRate, 2000000);
    set(radio->Model, std::string("RSPduo"));
    start();
    // Lists every selection as (tuner, mode). The journal is not cleared in this test, so the list
    // grows with each restart.
    const auto selected = [&] {
        std::vector<std::pair<int, int>> got;
        for (const auto& c : lib().journal())
            if (c.name == "SelectDevice") got.emplace_back(c.selectedTuner, c.selectedMode);
        return got;
    };
    // Tuner 3 is both tuners, 1 and 2 together; the single-tuner selection below is tuner 1 in
    // mode 1.
    EXPECT_EQ(selected(), (std::vector<std::pair<int, int>>{{3, 2}}));
    EXPECT_EQ(lib().streamThreads(), 2);
    set(radio->SampleRate, 768000);
    EXPECT_EQ(selected(), (std::vector<std::pair<int, int>>{{3, 2}, {1, 1}}));
    EXPECT_EQ(lib().streamThreads(), 1);
    // Still one claim after the restart: the first was given back before the device was selected
    // again.
    EXPECT_EQ(lib().claimed(), 1);
    set(radio->SampleRate, 2000000);
    EXPECT_EQ(selected(), (std::vector<std::pair<int, int>>{{3, 2}, {1, 1}, {3, 2}}));
    EXPECT_EQ(lib().streamThreads(), 2);
    // The same mode again is no restart.
    set(radio->SampleRate, 2000000);
    // Three selections as before: setting the rate already in use must not interrupt the stream.
    EXPECT_EQ(selected().size(), 3u);
}

// The same rate that elsewhere leads to both tuners must not do so when the record lacks Master.
TEST_F(SdrplayRadio, ARecordWithoutTheMasterBitKeepsItsListedTuner)
{
    make({{"SER1", SDRPLAY_RSPduo_ID, sdrplay_api_RspDuoMode_Single_Tuner}});
    set(radio->SampleRate, 2000000);
    start();
    fakesdrplay::call select;
    for (const auto& c : lib().journal())
        if (c.name == "SelectDevice") select = c;
    // Tuner 1 in Single_Tuner mode, although the rate is 2000000.
    EXPECT_EQ(select.selectedTuner, 1);
    EXPECT_EQ(select.selectedMode, sdrplay_api_RspDuoMode_Single_Tuner);
}

} // namespace
} // namespace vc::test
