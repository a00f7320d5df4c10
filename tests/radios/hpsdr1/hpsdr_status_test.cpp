// What the radio derives from the board's status bytes and wideband data, fed
// datagram by datagram on its strand as the socket hands them over: ADC peak,
// power, temperature, RF gain control and the board-clock estimate.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "hpsdr_fixture.h"
#include "support/log_capture.h"

namespace vc::test {
namespace {

// The status part of one 512-byte frame, C0 to C4. C0 carries the address in bits 3 and up (0x08
// is address 1, 0x10 address 2); the defaults give address 0 with no overload.
struct frameStatusBytes {
    std::uint8_t c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0;
};

// Builds a receive datagram: an 8-byte header and two 512-byte frames, 1032 bytes in all. The
// samples stay zero. The sequence is big-endian in bytes 4 to 7, so 258 ends in 0x01, 0x02.
buff<char> iqDatagram(std::uint32_t seq, frameStatusBytes s1 = {}, frameStatusBytes s2 = {})
{
    buff<char> d(1032, '\0');
    auto* b = reinterpret_cast<std::uint8_t*>(d.data());
    b[0] = 0xEF;
    b[1] = 0xFE;
    b[2] = 0x01;
    b[3] = 0x06;
    for (int k = 0; k < 4; ++k) b[4 + k] = static_cast<std::uint8_t>(seq >> (24 - 8 * k));
    for (int f = 0; f < 2; ++f) {
        // Frames start at bytes 8 and 520; each opens with three 0x7F bytes, then its five status
        // bytes.
        std::uint8_t* frame = b + 8 + 512 * f;
        const frameStatusBytes& s = f == 0 ? s1 : s2;
        frame[0] = frame[1] = frame[2] = 0x7F;
        frame[3] = s.c0;
        frame[4] = s.c1;
        frame[5] = s.c2;
        frame[6] = s.c3;
        frame[7] = s.c4;
    }
    return d;
}

// One quarter of a wideband buffer: 1024 bytes of 16-bit samples are 512 values, of which just the
// first is set. The sequence modulo 4 picks the quarter. Only its low byte is written, so seq must
// stay below 256.
buff<char> widebandDatagram(std::uint32_t seq, std::int16_t first)
{
    buff<char> d(1032, '\0');
    auto* b = reinterpret_cast<std::uint8_t*>(d.data());
    b[2] = 0x01;
    b[3] = 0x04;
    b[7] = static_cast<std::uint8_t>(seq);
    // Samples are little-endian, unlike the sequence number. Going through uint16_t keeps the bit
    // pattern of a negative value: -3 is 0xFFFD and is stored as 0xFD, 0xFF.
    b[8] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(first));
    b[9] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(first) >> 8);
    return d;
}

// A radio that never starts: datagrams go straight to handlePacket and the
// control packets it makes due go nowhere.
struct Status : HpsdrFixture {
    // Runs on across calls to feed, so successive feeds form one gapless stream.
    std::uint32_t seq = 0;
    void feed(int datagrams, frameStatusBytes s1 = {}, frameStatusBytes s2 = {})
    {
        onStrand([&] {
            for (int k = 0; k < datagrams; ++k) radio->handlePacket(iqDatagram(seq++, s1, s2));
        });
    }
};

// The largest sample, 1024, against the default maxAdcValue of 2048 gives 0.5, and 20 log10(0.5)
// is -6.02 dB.
TEST_F(Status, WidebandPeakGivesAdcPeakAndItsDbfsAndALostQuarterStaysZero)
{
    onStrand([&] {
        radio->handlePacket(widebandDatagram(6, 1024)); // the third quarter
        radio->handlePacket(widebandDatagram(7, -3));    // the last: completes the buffer
    });
    // The peak is published from the status frames, not when the wideband buffer completes; 42
    // datagrams bring 84 frames, enough to end a period.
    feed(42);
    EXPECT_DOUBLE_EQ(radio->adcPeak.get(), 0.5);
    EXPECT_NEAR(radio->adcPeakDBFS.get(), -6.0206, 1e-4);
    onStrand([&] {
        const buff<float> w = radio->widebandBuffer;
        ASSERT_EQ(w.size(), 2048u);
        const float scale = static_cast<float>(radio->receiveScale() * 0.0004886962890625);
        // Quarter 2 starts at index 2 x 512 = 1024 and quarter 3 at 1536. The buffer holds scaled
        // values, and the -3 shows that the sign survives.
        EXPECT_FLOAT_EQ(w.data()[1024], 1024 * scale);
        EXPECT_FLOAT_EQ(w.data()[1536], -3 * scale);
        // Quarters 0 and 1 never arrived: a fresh buffer holds zeros, not old memory.
        for (int k = 0; k < 1024; ++k) ASSERT_EQ(w.data()[k], 0.0f) << k;
    });
    // No wideband data in a period: the peak reads 0 and -100 dBFS.
    feed(42);
    EXPECT_EQ(radio->adcPeak.get(), 0.0);
    // The logarithm of a zero peak would be minus infinity, so silence has a fixed floor.
    EXPECT_EQ(radio->adcPeakDBFS.get(), -100.0);
}

// Each row sets one unusable value and then runs both the receive and the send path with it. The
// radio must go on with the last good value and log the refusal once, not once per datagram.
TEST_F(Status, SettingsThatWouldFaultKeepTheLastGoodValueAndAreLoggedOnce)
{
    struct row {
        const char* name;
        std::function<void(HpsdrRadio&)> set;
        std::string line;
    } rows[] = {
        {"maxAdcValue 0", [](HpsdrRadio& r) { r.maxAdcValue.requestSet(0); }, "HpsdrRadio: maxAdcValue 0 refused, using 2048"},
        {"maxAdcValue 65536", [](HpsdrRadio& r) { r.maxAdcValue.requestSet(65536); },
         "HpsdrRadio: maxAdcValue 65536 refused, using 2048"},
        {"clockFrequency 1", [](HpsdrRadio& r) { r.clockFrequency.requestSet(1); },
         "HpsdrRadio: clockFrequency 1 refused, using 73728000"},
        {"frequencyCalibration NaN", [](HpsdrRadio& r) { r.frequencyCalibration.requestSet(std::nan("")); },
         "HpsdrRadio: frequencyCalibration nan refused, using 1"},
        {"frequencyCalibration 0", [](HpsdrRadio& r) { r.frequencyCalibration.requestSet(0.0); },
         "HpsdrRadio: frequencyCalibration 0 refused, using 1"},
        {"rxLevelCalibration inf", [](HpsdrRadio& r) { r.rxLevelCalibration.requestSet(std::numeric_limits<double>::infinity()); },
         "HpsdrRadio: rxLevelCalibration inf refused, using 1"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        LogCapture log;
        onStrand([&] {
            r.set(*radio);
            // Sequence 3 is a last quarter, so this single datagram completes a buffer and gives
            // the period its peak.
            radio->handlePacket(widebandDatagram(3, 1024));
            for (int k = 0; k < 42; ++k) {
                radio->handlePacket(iqDatagram(seq++));
                radio->sendEp2(buff<complexf>(126, complexf(0.0f, 0.0f)));
            }
        });
        EXPECT_EQ(log.count(r.line), 1);
        // 1024 / 2048 again: a refused maxAdcValue has not entered the division.
        EXPECT_DOUBLE_EQ(radio->adcPeak.get(), 0.5);
        // Puts back all four settings, whichever one the row changed, so that the next refusal
        // again falls back to the values named in the log lines.
        onStrand([&] {
            radio->maxAdcValue.requestSet(2048);
            radio->clockFrequency.requestSet(73728000);
            radio->frequencyCalibration.requestSet(1.0);
            radio->rxLevelCalibration.requestSet(1.0);
        });
    }
}

TEST_F(Status, ForwardPowerTemperatureAndSwrFollowTheAnalogueInputs)
{
    sim.setStepMode(true);
    start(); // the default calibration points
    ASSERT_TRUE(eventually([&] { return sim.commands() == 1; }));
    EXPECT_NEAR(HpsdrRadio::powerFromCalibration(radio->FwdPwrCalibration, 2616.7727), 3.008585, 1e-5);
    // Beyond the last calibration point the slope of the last segment continues: 10.673 + 1047.25
    // x 0.004114 is about 14.98.
    const double extrapolated = HpsdrRadio::powerFromCalibration(radio->FwdPwrCalibration, 6000.0);
    EXPECT_GT(extrapolated, 10.673214);
    EXPECT_NEAR(extrapolated, 10.673214 + (6000.0 - 4952.7461) * (10.673214 - 8.8208380) / (4952.7461 - 4502.4966), 1e-3);

    onStrand([&] { radio->ptt.set(true, false); });
    // Address 1: AIN5 (temperature) 1000, AIN1 (forward) 2617; address 2: AIN2 (reverse) 0, AIN3 (current) 100.
    const frameStatusBytes a1{0x08, 0x03, 0xE8, 0x0A, 0x39};
    // Each reading is two bytes, high byte first: 0x03E8 is 1000, 0x0A39 is 2617 and 0x0064 is
    // 100.
    const frameStatusBytes a2{0x10, 0x00, 0x00, 0x00, 0x64};
    feed(300, a1, a2);
    // The input is smoothed from zero with a weight of 0.1 for each new reading, so n readings
    // reach 1 - 0.9^n of the level. After 300 that is practically 1000, and the temperature comes
    // to about 29.6.
    const double ain5 = 1000.0 * (1 - std::pow(0.9, 300));
    EXPECT_NEAR(radio->Temp.get(), (ain5 * 0.000244140625 * 3.26 - 0.5) / 0.01, 0.5);
    EXPECT_NEAR(radio->FwdPwr.get(), 3.0, 0.05);
    EXPECT_EQ(radio->RevPwr.get(), 0.0f);
    EXPECT_EQ(radio->Swr.get(), 1.0f); // no reverse power: rho 0
    EXPECT_GT(radio->Current.get(), 0.0);

    // Equal readings on both inputs: rho 1, and the ratio stays finite.
    const frameStatusBytes equal{0x10, 0x0A, 0x39, 0x00, 0x64};
    feed(300, a1, equal);
    // The usual (1 + rho) / (1 - rho) would divide by zero here; the result has to be huge but
    // still finite.
    EXPECT_TRUE(std::isfinite(radio->Swr.get()));
    EXPECT_GT(radio->Swr.get(), 1e30f);

    onStrand([&] { radio->ptt.set(false, false); });
    // The same non-zero readings keep arriving after key-up, so the zeros below come from the key
    // state and not from the inputs. Temperature is still reported.
    feed(100, a1, a2);
    EXPECT_EQ(radio->Swr.get(), 0.0f);
    EXPECT_EQ(radio->FwdPwr.get(), 0.0f);
    EXPECT_EQ(radio->Current.get(), 0.0);
    EXPECT_GT(radio->Temp.get(), 0.0);
}

// Two points with the same input would divide by zero if interpolated between. The duplicate at
// 100 acts as a step: 50 lies between outputs 0 and 1 and gives 0.5, while 150 lies between 5 and
// 3 and gives 4.
TEST_F(Status, ZeroWidthCalibrationSegmentsArePassedOver)
{
    asyncPersistantCollection<calibLine> points;
    const double table[][2] = {{0, 0}, {100, 1}, {100, 5}, {200, 3}};
    for (const auto& p : table) {
        auto c = std::make_shared<calibLine>(nullptr);
        c->inp.set(p[0], false);
        c->outp.set(p[1], false);
        points.add(c);
    }
    EXPECT_DOUBLE_EQ(HpsdrRadio::powerFromCalibration(points, 50), 0.5);
    EXPECT_DOUBLE_EQ(HpsdrRadio::powerFromCalibration(points, 150), 4.0);
    asyncPersistantCollection<calibLine> flat;
    for (int k = 0; k < 2; ++k) {
        auto c = std::make_shared<calibLine>(nullptr);
        c->inp.set(7, false);
        flat.add(c);
    }
    // With no segment of any width left, the answer is 0 even though the input matches both
    // points.
    EXPECT_EQ(HpsdrRadio::powerFromCalibration(flat, 7), 0.0);
}

// Both results are multiples of six, one step either side of 24, the multiple just below the
// starting gain of 25.
TEST_F(Status, RfGainControlStepsTheGainBySixWithinItsLimits)
{
    struct row {
        const char* name;
        int overloadedEvery; // frames; 0 for none
        std::int32_t expected;
    } rows[] = {{"clean", 0, 30}, {"5 % overloaded", 20, 18}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        onStrand([&] {
            radio->rfAgcMode.requestSet(2);
            radio->rxGain.requestSet(25);
        });
        // One period is 1000 frames at 48 kHz with one receiver; the next frame decides.
        for (int frame = 0; frame < 1002; frame += 2) {
            // Every twentieth frame makes 50 overloads in 1000 frames, the 5 % of the row's name.
            // Bit 0 of C1 at address 0 reports the overload.
            const auto overloaded = [&](int f) { return r.overloadedEvery != 0 && f % r.overloadedEvery == 0; };
            feed(1, {0x00, static_cast<std::uint8_t>(overloaded(frame) ? 1 : 0)},
                 {0x00, static_cast<std::uint8_t>(overloaded(frame + 1) ? 1 : 0)});
            // Stops at the first change, so that a later decision cannot move the gain again
            // before it is compared.
            if (radio->rxGain.get() != 25) break;
        }
        EXPECT_EQ(radio->rxGain.get(), r.expected);
    }
}

TEST_F(Status, TheClockEstimateSetsTheCalibrationFromTheMonotonicClockAndForgetsAStopsGap)
{
    // Shared, because the radio keeps the clock function until the fixture is destroyed, after
    // this test's locals are gone.
    auto now = std::make_shared<std::int64_t>(0);
    radio->clock = {[now] { return *now; }, [] { return 10; }};
    radio->autoFreqCalib.requestSet(true);
    // 126 samples at 48 kHz are 26250 units of 100 ns; one extra unit every eighth
    // datagram makes the board's clock 1 + 1/210000 slow against ours.
    std::int64_t k = 0;
    // k runs on across calls, keeping the extra unit on every eighth datagram: 210001 units pass
    // where 210000 are nominal.
    const auto step = [&](int datagrams) {
        onStrand([&] {
            for (int i = 0; i < datagrams; ++i, ++k) {
                *now += 26250 + (k % 8 == 0 ? 1 : 0);
                radio->handlePacket(iqDatagram(seq++));
            }
        });
    };
    // Warm-up, then two ratios per push, 180000 pushes for each of the two averages.
    step(3000 + 2 * 2 * HpsdrRadio::clockAverageEntries + 4);
    // The expected offset is about 4.8e-6, far above the tolerance, so a calibration left at 1
    // would fail.
    EXPECT_NEAR(radio->frequencyCalibration.get(), 1.0 + 1.0 / 210000, 2e-8);
    EXPECT_EQ(radio->ep6SeqErrors.get(), 0);
}

TEST_F(Status, AfterAStopTheFirstDatagramDoesNotCountTheGap)
{
    sim.setStepMode(true);
    auto now = std::make_shared<std::int64_t>(0);
    radio->clock = {[now] { return *now; }, [] { return 10; }};
    start();
    ASSERT_TRUE(eventually([&] { return sim.commands() == 1; }));
    std::uint32_t s = 0;
    const auto step = [&](int datagrams) {
        onStrand([&] {
            for (int i = 0; i < datagrams; ++i) {
                *now += 26250;
                radio->handlePacket(iqDatagram(s++));
            }
        });
    };
    // 40 datagrams past the warm-up of 3000. Every interval is exactly nominal, so the mean is
    // exactly 1.
    step(3000 + 40);
    EXPECT_GT(radio->clockRatioSteps(), 10u);
    EXPECT_DOUBLE_EQ(radio->clockRatioMean(), 1.0);
    // Stop, clock jump and start share one strand task, so no datagram can be handled between
    // them.
    onStrand([&] {
        radio->stop();
        *now += 60ll * 10000000; // a minute stopped
        radio->start();
    });
    s = 0;
    const std::uint64_t before = radio->clockRatioSteps();
    step(20);
    // Without new ratios the mean would be unchanged and the check below would prove nothing.
    // Twenty datagrams suffice, so the warm-up is not repeated after a restart.
    ASSERT_GT(radio->clockRatioSteps(), before);
    // Had the minute entered, one ratio near 10^4 would have lifted the mean by hundreds.
    EXPECT_NEAR(radio->clockRatioMean(), 1.0, 1e-12);
}

} // namespace
} // namespace vc::test
