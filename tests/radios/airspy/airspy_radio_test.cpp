// The Airspy radio over its fake: probing, gains and the level scale, device
// frequencies, rates the device does not list, the bias tee.
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "airspy_fixture.h"

namespace vc {
namespace {

using strings = std::vector<std::string>;
using AirspyRadioTest = test::AirspyFixture<AirspyRadio>;

// Atomic because the callback may store it on a pool thread while the test polls it.
std::atomic<std::int32_t> announcedRate{0};
void onRate(std::int32_t v) { announcedRate.store(v); }

// The probe asks for the rates twice: with 0 to learn how many there are, then with that count,
// here 2, to fetch them. The first in the device's order becomes the sample rate, and receiver 0
// takes it as well.
TEST_F(AirspyRadioTest, ProbeAppendsTheRatesTakesTheFirstAndClosesItsOwnHandle)
{
    probed(4660, {10000000, 2500000});
    EXPECT_EQ(rates(), (std::vector<std::int32_t>{10000000, 2500000}));
    EXPECT_EQ(labels(), (strings{"10M", "2.5M"}));
    EXPECT_EQ(radio->SampleRate.get(), 10000000);
    EXPECT_EQ(radio->receivers[0].sampleRate.load(), 10000000);
    // The probe opened nothing the rate hook could stream on.
    EXPECT_EQ(calls(), (strings{"4660 open", "4660 get_samplerates 0", "4660 get_samplerates 2", "4660 close"}));
    EXPECT_FALSE(onStrand([&] { return radio->streaming(); }));

    // Another serial appends its rates; the reset alone clears them.
    fake().addDevice({4661, {6000000}});
    // Rates of the new device go behind those already listed, so 6000000 comes third.
    onStrand([&] { radio->Serial.requestSet(4661); });
    EXPECT_EQ(rates(), (std::vector<std::int32_t>{10000000, 2500000, 6000000}));
    onStrand([&] { radio->SampleRates.reset(); });
    EXPECT_TRUE(rates().empty());
}

TEST_F(AirspyRadioTest, SerialZeroOrUnchangedOpensNothing)
{
    probed(4660, {2500000});
    // The first probe's calls are dropped, so anything left in the journal would come from the two
    // sets below: one repeats the present serial, the other changes it to zero.
    fake().clearJournal();
    onStrand([&] {
        radio->Serial.requestSet(4660);
        radio->Serial.requestSet(0);
    });
    EXPECT_TRUE(calls().empty());
}

TEST_F(AirspyRadioTest, ARateCountAbove64IsCapped)
{
    // The third value is the count the fake claims, far above the one rate it really has. The
    // radio must limit the count before it asks for the list, so the second request is for 64.
    fake().addDevice({4660, {2500000}, 100000});
    makeRadio();
    onStrand([&] { radio->Serial.requestSet(4660); });
    EXPECT_EQ(rates().size(), 64u);
    EXPECT_EQ(fake().count("4660 get_samplerates 64"), 1);
}

// A new serial doesn't move a running stream: 4661 is opened, read and closed on its own handle
// while 4660 keeps streaming until the stop.
TEST_F(AirspyRadioTest, ProbeWhileStreamingLeavesTheStreamAlone)
{
    probed(4660, {2500000});
    start();
    ASSERT_TRUE(onStrand([&] { return radio->streaming(); }));
    fake().clearJournal();
    // Another device with the same first rate: the stream gets no call at all.
    fake().addDevice({4661, {2500000, 10000000}});
    onStrand([&] { radio->Serial.requestSet(4661); });
    // Journal lines start with the serial, so the prefix separates the two devices' calls.
    EXPECT_EQ(calls("4660"), strings{});
    EXPECT_EQ(calls("4661"), (strings{"4661 open", "4661 get_samplerates 0", "4661 get_samplerates 2", "4661 close"}));
    ASSERT_TRUE(onStrand([&] { return radio->streaming(); }));
    stop();
    EXPECT_EQ(calls("4660"), (strings{"4660 stop", "4660 close"})) << "the stream ends with the stop";
}

// What is asked for, the step the device must be sent, and the factor the samples must then be
// multiplied by.
struct gainCase {
    std::int32_t rxGain;
    std::int32_t linearity;
    double scale;
};

// The scale is 10 / 10^(step / 5) times the level calibration, with the step taken after clamping
// to 0..21. With calibration 2, step 5 gives 10 / 10 * 2 = 2, and -1 becomes step 0 and gives 20.
TEST_F(AirspyRadioTest, GainIsClampedToTheLinearityStepsForDeviceAndScale)
{
    probed(4660, {2500000});
    onStrand([&] { radio->rxLevelCalibration.requestSet(2.0); });
    start();
    const double top = 10.0 / std::pow(10.0, 4.2) * 2.0;
    // -1 would reach libairspy as 255, its top gain, while the scale took it as -4 dB.
    const gainCase cases[] = {{21, 21, top}, {-1, 0, 20.0}, {30, 21, top}, {5, 5, 10.0 / std::pow(10.0, 1.0) * 2.0}};
    // The -1 case stands between 21 and 30, so the request for 30 has to take the device from step
    // 0 back to 21 and can't pass on a gain left over.
    for (const gainCase& c : cases) {
        SCOPED_TRACE(c.rxGain);
        fake().clearJournal();
        onStrand([&] { radio->rxGain.requestSet(c.rxGain); });
        EXPECT_EQ(calls(), strings{"4660 set_linearity_gain " + std::to_string(c.linearity)});
        EXPECT_FLOAT_EQ(radio->sampleScale(), static_cast<float>(c.scale));
    }
}

TEST_F(AirspyRadioTest, GainWhileClosedSetsOnlyTheScaleAndStartSendsIt)
{
    probed(4660, {2500000});
    onStrand([&] { radio->rxGain.requestSet(21); });
    // Calibration is untouched here, so the factor is 10 / 10^4.2, about 0.00063.
    EXPECT_FLOAT_EQ(radio->sampleScale(), static_cast<float>(10.0 / std::pow(10.0, 4.2)));
    fake().clearJournal();
    start();
    // The whole sequence is compared, order included: gain and rate go out before the stream
    // starts, frequency and bias after it.
    EXPECT_EQ(calls(), (strings{"4660 open", "4660 set_linearity_gain 21", "4660 set_samplerate 2500000", "4660 start",
                                "4660 set_freq 99000000", "4660 set_rf_bias 0",
                                // the retune the start's transceiver asks for
                                "4660 set_freq 99000000"}));
    EXPECT_EQ(log.count("airspy started"), 1);
}

// The frequency asked for, the calibration it is multiplied by, and the unsigned 32-bit value the
// device must get.
struct frequencyCase {
    std::int64_t hz;
    double calibration;
    std::uint32_t device;
};

TEST_F(AirspyRadioTest, DeviceFrequencyIsExactRoundedAndClamped)
{
    probed(4660, {2500000});
    tuneTo(100000000);
    EXPECT_TRUE(calls("4660 set_freq").empty()) << "tune before start sends nothing";
    start();
    // Traced: 100000000 * 1.000002 is 100000200; a NaN calibration leaves the frequency as it is;
    // 5000000000 is above the 32-bit range and is held at 4294967295; a negative product is held
    // at 0. Floats near 1.8 GHz are 128 apart, so the first case fails if the value ever passes
    // through one.
    const frequencyCase cases[] = {
        // A float holds 1,800,000,000 there.
        {1799999999, 1.0, 1799999999u},
        {100000000, 1.000002, 100000200u},
        {100000000, std::nan(""), 100000000u},
        {5000000000, 1.0, 4294967295u},
        {100000000, -1.0, 0u},
    };
    for (const frequencyCase& c : cases) {
        SCOPED_TRACE(c.hz);
        // Set before the journal is cleared, because a calibration change retunes by itself and
        // would add a second set_freq line.
        onStrand([&] { radio->frequencyCalibration.requestSet(c.calibration); });
        fake().clearJournal();
        tuneTo(c.hz);
        EXPECT_EQ(calls(), strings{"4660 set_freq " + std::to_string(c.device)});
    }
}

TEST_F(AirspyRadioTest, CalibrationChangeRetunes)
{
    probed(4660, {2500000});
    start();
    fake().clearJournal();
    onStrand([&] { radio->frequencyCalibration.requestSet(1.000002); });
    // No tune() is called: the change alone sends 99000000 * 1.000002 = 99000198.
    EXPECT_EQ(calls(), strings{"4660 set_freq 99000198"});
}

TEST_F(AirspyRadioTest, AnUnlistedRateIsRefusedAndRestored)
{
    probed(4660, {10000000, 2500000});
    // Bound after the probe, so the rate the probe chose is not what the callback is waiting to
    // hear.
    radio->SampleRate.bind(&onRate, radio.get());
    start();
    fake().clearJournal();
    onStrand([&] { radio->SampleRate.requestSet(3000000); });
    EXPECT_EQ(radio->SampleRate.get(), 10000000);
    EXPECT_EQ(radio->receivers[0].sampleRate.load(), 10000000);
    EXPECT_TRUE(calls().empty()) << "the stream goes on at its rate";
    EXPECT_EQ(log.count("airspy samplerate 3000000 not offered by the device"), 1);
    // The callback may run after requestSet has returned, so the value is polled for.
    ASSERT_TRUE(eventually([&] { return announcedRate.load() == 10000000; })) << "the rate restored is announced";

    // A listed one restarts the stream at it.
    onStrand([&] { radio->SampleRate.requestSet(2500000); });
    // The device stays open through a rate change: there is a stop and a start, but no close or
    // open.
    EXPECT_EQ(calls(), (strings{"4660 stop", "4660 set_samplerate 2500000", "4660 start"}));
    EXPECT_EQ(radio->receivers[0].sampleRate.load(), 2500000);
}

TEST_F(AirspyRadioTest, BiasTSetWhileClosedReachesTheDeviceAtStart)
{
    probed(4660, {2500000});
    onStrand([&] { radio->BiasT.requestSet(true); });
    EXPECT_TRUE(calls("4660 set_rf_bias").empty());
    start();
    EXPECT_EQ(calls("4660 set_rf_bias"), strings{"4660 set_rf_bias 1"});
    onStrand([&] { radio->BiasT.requestSet(false); });
    // The journal is not cleared in between, so both lines are expected; the second shows that a
    // change on an open device is sent at once.
    EXPECT_EQ(calls("4660 set_rf_bias"), (strings{"4660 set_rf_bias 1", "4660 set_rf_bias 0"}));
}

} // namespace
} // namespace vc
