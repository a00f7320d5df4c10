// The Airspy HF+ radio over its fake: probing, the gain scheme on HF, the bands
// the front end follows, device frequencies and the residual offset.
#include <cmath>
#include <string>
#include <vector>

#include "airspy_fixture.h"

namespace vc {
namespace {

using strings = std::vector<std::string>;
using AirspyHFRadioTest = test::AirspyFixture<AirspyHFRadio>;

// Drives the radio through its settings and tuning and compares the calls that the fake device
// journals, in order, with the exact lists expected. A test first probes serial 42 with a list of
// rates, then starts the radio where a running stream matters, and clears the journal just before
// the action it checks so that the list holds nothing older. Settings are changed inside onStrand,
// and the journal, the log and the radio's own values are read afterwards. Front-end calls and the
// sample scale depend on the band, so the order of tunes within a test matters.
TEST_F(AirspyHFRadioTest, ProbeAppendsTheRatesAndAFailedOpenIsLogged)
{
    probed(42, {768000, 384000, 192000});
    EXPECT_EQ(rates(), (std::vector<std::int32_t>{768000, 384000, 192000}));
    EXPECT_EQ(radio->SampleRate.get(), 768000);
    // The rates are read in two calls: length 0 asks for the count, then length 3 fetches that
    // many.
    EXPECT_EQ(calls(), (strings{"42 open", "42 get_samplerates 0", "42 get_samplerates 3", "42 close"}));
    // The fourth value, -1, makes the open fail; the third, 0, leaves the reported count at the
    // number of rates. The rate 912000 would show up in the list if the failed probe had replaced
    // it.
    fake().addDevice({43, {912000}, 0, -1});
    onStrand([&] { radio->Serial.requestSet(43); });
    EXPECT_EQ(log.count("airspyhf setup open failed -1"), 1);
    EXPECT_EQ(rates().size(), 3u) << "a failed probe leaves the rates";
}

TEST_F(AirspyHFRadioTest, StartSendsAgcOffGainRateThenTheBandAndFrequency)
{
    probed(42, {768000});
    tuneTo(14074000);
    EXPECT_TRUE(calls("42 set_freq").empty()) << "tune before start sends nothing";
    fake().clearJournal();
    // The start's own transceiver brings receiver 0 back to 99 MHz: above HF the
    // gain reaches no device, and the band sends the front end for VHF.
    start();
    // The order is part of the check: AGC off and the rate go out between open and start, and the
    // band's AGC, LNA and attenuator calls come before the frequency.
    EXPECT_EQ(calls(), (strings{"42 open", "42 set_hf_agc 0", "42 set_samplerate 768000", "42 start", "42 set_hf_agc 1",
                                "42 set_hf_lna 0", "42 set_hf_att 0", "42 set_freq 99000000",
                                // the transceiver's retune, in the same band
                                "42 set_freq 99000000"}));
    EXPECT_EQ(onStrand([&] { return radio->band(); }), 2);
    EXPECT_EQ(log.count("airspyhf started"), 1);
}

// A requested gain with the LNA switch, the attenuator steps and the gain in dB that the sample
// scale has to undo.
struct hfGainCase {
    std::int32_t rxGain;
    int lna;
    int steps;
    std::int32_t scaleDb;
};

TEST_F(AirspyHFRadioTest, GainOnHfGoesToLnaAndAttenuatorClamped)
{
    probed(42, {768000});
    start();
    tuneTo(7074000);
    // An attenuator step covers 6 dB and a part step is dropped, so -13 sends 2 steps while the
    // scale still undoes the full 13 dB. Gains outside -48 to 6 are clamped: -100 acts as -48 with
    // 8 steps, and 20 acts as 6.
    const hfGainCase cases[] = {{6, 1, 0, 6},     {3, 1, 0, 3},     {0, 0, 0, 0},      {-5, 0, 0, -5}, {-6, 0, 1, -6},
                                {-13, 0, 2, -13}, {-48, 0, 8, -48}, {-100, 0, 8, -48}, {20, 1, 0, 6}};
    for (const hfGainCase& c : cases) {
        SCOPED_TRACE(c.rxGain);
        fake().clearJournal();
        onStrand([&] { radio->rxGain.requestSet(c.rxGain); });
        EXPECT_EQ(calls(), (strings{"42 set_hf_lna " + std::to_string(c.lna), "42 set_hf_att " + std::to_string(c.steps)}));
        // At -13 dB the scale is 10 / 10^(-0.65), about 44.7; at 6 dB it is about 5.01.
        EXPECT_FLOAT_EQ(radio->sampleScale(), static_cast<float>(10.0 / std::pow(10.0, c.scaleDb / 20.0)));
    }
}

TEST_F(AirspyHFRadioTest, AboveThirtyMegahertzGainTellsTheDeviceNothingAndTheScaleIsTheCalibration)
{
    probed(42, {768000});
    start();
    // A calibration other than 1 is recognisable in the scale; the HF formula alone would give 100
    // at -20 dB and about 5.01 at 6 dB.
    onStrand([&] { radio->rxLevelCalibration.requestSet(1.5); });
    fake().clearJournal();
    for (std::int32_t g : {-20, 6}) onStrand([&] { radio->rxGain.requestSet(g); });
    EXPECT_TRUE(calls().empty());
    EXPECT_FLOAT_EQ(radio->sampleScale(), 1.5f);
}

TEST_F(AirspyHFRadioTest, BandsSendTheFrontEndOnlyOnAChangeAndAStartForgetsTheBand)
{
    probed(42, {768000});
    // Requested before the start, the -13 dB is held and reaches the device as 2 attenuator steps
    // with the first tune to HF.
    onStrand([&] { radio->rxGain.requestSet(-13); });
    start();
    // The steps build on one another, since the front end is sent or left out by comparison with
    // the band before. The edges belong to the lower band: 30 MHz is still band 0 and 63 MHz still
    // band 1.
    struct step {
        std::int64_t hz;
        strings sent;
        std::int32_t band;
    } steps[] = {
        {14074000, {"42 set_hf_agc 0", "42 set_hf_lna 0", "42 set_hf_att 2", "42 set_freq 14074000"}, 0},
        {7074000, {"42 set_freq 7074000"}, 0},
        {50000000, {"42 set_hf_agc 1", "42 set_hf_lna 0", "42 set_hf_att 0", "42 set_freq 50000000"}, 1},
        {100000000, {"42 set_hf_agc 1", "42 set_hf_lna 0", "42 set_hf_att 0", "42 set_freq 100000000"}, 2},
        {100000000, {"42 set_freq 100000000"}, 2},
        {63000000, {"42 set_hf_agc 1", "42 set_hf_lna 0", "42 set_hf_att 0", "42 set_freq 63000000"}, 1},
        // Back on HF the gain is the radio's again, and so is the scale.
        {30000000, {"42 set_hf_agc 0", "42 set_hf_lna 0", "42 set_hf_att 2", "42 set_freq 30000000"}, 0},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.hz);
        fake().clearJournal();
        // A planted 77 shows that the tune itself writes the 0 checked below.
        onStrand([&] { radio->receivers[0].offset = 77; });
        tuneTo(s.hz);
        EXPECT_EQ(calls(), s.sent);
        EXPECT_EQ(onStrand([&] { return radio->band(); }), s.band);
        EXPECT_EQ(radio->receivers[0].offset.load(), 0) << "the library's own fine tuning leaves no residual";
    }
    EXPECT_FLOAT_EQ(radio->sampleScale(), static_cast<float>(10.0 / std::pow(10.0, -13.0 / 20.0)));

    // Up at 100 MHz the scale is the calibration, however high the gain was.
    tuneTo(100000000);
    EXPECT_FLOAT_EQ(radio->sampleScale(), 1.0f);
    // A stop and a start forget the band: the front end is sent again, once.
    stop();
    fake().clearJournal();
    start();
    tuneTo(100000000);
    // The 0 is the start's own and the 1 comes with the band; the tune that follows stays in band
    // 2 and adds neither.
    EXPECT_EQ(calls("42 set_hf_agc"), (strings{"42 set_hf_agc 0", "42 set_hf_agc 1"}));
    EXPECT_EQ(fake().count("42 set_freq 100000000"), 2);
    stop();
    // Tuned while stopped, the radio moves from band 2 to band 1 with the device closed, so the
    // next start has to send the front end.
    tuneTo(50000000);
    fake().clearJournal();
    start();
    EXPECT_EQ(calls("42 set_hf_agc"), (strings{"42 set_hf_agc 0", "42 set_hf_agc 1"}))
        << "a restart between 30 and 63 MHz switches the AGC on again";
}

TEST_F(AirspyHFRadioTest, DeviceFrequencyIsExactAndCalibrated)
{
    probed(42, {768000});
    start();
    // A factor of 1.000002 adds 2 Hz per MHz, which is 200 Hz at 100 MHz.
    onStrand([&] { radio->frequencyCalibration.requestSet(1.000002); });
    fake().clearJournal();
    tuneTo(100000000);
    EXPECT_EQ(calls(), strings{"42 set_freq 100000200"});
    onStrand([&] { radio->frequencyCalibration.requestSet(1.0); });
    fake().clearJournal();
    // Single precision has steps of 128 Hz at this size and would turn the value into 1800000000.
    tuneTo(1799999999);
    EXPECT_EQ(calls(), strings{"42 set_freq 1799999999"});
}

TEST_F(AirspyHFRadioTest, AnUnlistedRateIsRefused)
{
    probed(42, {768000, 384000});
    start();
    fake().clearJournal();
    onStrand([&] { radio->SampleRate.requestSet(500000); });
    EXPECT_EQ(radio->SampleRate.get(), 768000);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(log.count("airspyhf samplerate 500000 not offered by the device"), 1);
    onStrand([&] { radio->SampleRate.requestSet(384000); });
    // A listed rate chosen while running restarts the stream around the setting without closing
    // the device.
    EXPECT_EQ(calls(), (strings{"42 stop", "42 set_samplerate 384000", "42 start"}));
}

TEST_F(AirspyHFRadioTest, StopClosesAndLogs)
{
    probed(42, {768000});
    start();
    fake().clearJournal();
    stop();
    // The fake's close would also end a running stream but journals just the close, so this list
    // shows that the radio stops explicitly first.
    EXPECT_EQ(calls(), (strings{"42 stop", "42 close"}));
    EXPECT_EQ(log.count("airspyhf stopped"), 1);
    EXPECT_FALSE(onStrand([&] { return radio->running(); }));
}

} // namespace
} // namespace vc
