// The protocol-1 arithmetic that needs no radio: transmit slots, drive steps,
// folding, gain bytes, and reading what a board sends.
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "radios/hpsdr1/p1_control.h"
#include "radios/hpsdr1/p1_datagram.h"

namespace vc::p1 {
namespace {

std::array<std::uint8_t, 8> slotOf(std::complex<float> s, txPacking how)
{
    std::array<std::uint8_t, 8> out{};
    std::int32_t ramp = 0;
    packTxSamples(&s, 1, out.data(), how, ramp);
    return out;
}

TEST(TxSlots, SamplesBecomeTheWordsOfTheirZoneDriveAndKeyer)
{
    struct row {
        const char* name;
        std::complex<float> sample;
        txPacking how;
        std::array<std::uint8_t, 4> iq;
    } rows[] = {
        {"(0.5, 0) even zone", {0.5f, 0.0f}, {}, {0xC0, 0x01, 0x00, 0x00}},
        {"(0.5, 0) odd zone", {0.5f, 0.0f}, {true}, {0x00, 0x00, 0xC0, 0x01}},
        {"(1, 1) limited to 32766", {1.0f, 1.0f}, {}, {0xA5, 0x7F, 0x5A, 0x81}},
        {"cw keyer at 1.0", {1.0f, 0.0f}, {false, 1.0, true}, {0x00, 0x03, 0x00, 0x00}},
        {"cw keyer at 0.99", {0.99f, 0.0f}, {false, 1.0, true}, {0x00, 0x00, 0x00, 0x00}},
        {"drive scale 0", {1.0f, 1.0f}, {false, 0.0}, {0x00, 0x00, 0x00, 0x00}},
        {"NaN sends silence", {NAN, INFINITY}, {}, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto s = slotOf(r.sample, r.how);
        EXPECT_EQ((std::array<std::uint8_t, 4>{s[4], s[5], s[6], s[7]}), r.iq);
        EXPECT_EQ((std::array<std::uint8_t, 4>{s[0], s[1], s[2], s[3]}), (std::array<std::uint8_t, 4>{}));
    }
}

TEST(TxSlots, BoardType6FillsTheAudioSlotsWithARampThatWrapsAfter4096)
{
    // Long enough to cross the wrap: slot 4095 holds 4095 on the left and 65520 on the right,
    // which still fits 16 bits, and slot 4096 starts again at 0.
    std::vector<std::complex<float>> zeros(4100);
    std::vector<std::uint8_t> out(8 * zeros.size());
    std::int32_t ramp = 0;
    txPacking how;
    how.audioRamp = true;
    packTxSamples(zeros.data(), static_cast<int>(zeros.size()), out.data(), how, ramp);
    for (std::size_t k : {0u, 1u, 2u, 4095u, 4096u, 4099u}) {
        const int l = (out[8 * k] << 8) | out[8 * k + 1];
        const int r = (out[8 * k + 2] << 8) | out[8 * k + 3];
        EXPECT_EQ(l, static_cast<int>(k % 4096)) << k;
        EXPECT_EQ(r, static_cast<int>(k % 4096) * 16) << k;
    }
    // The counter comes back by reference so that a following block can carry on from it, here
    // from 4.
    EXPECT_EQ(ramp, 4100 % 4096);
}

TEST(DriveTable, HermesLite2StepsSixteenHardwareLevelsAndFillsBetweenDigitally)
{
    // Hardware levels lie five indices apart and each index between them takes off 0.1 dB
    // digitally: 251 is level 15 less 0.4 dB, 250 is level 14 in full. Level 0 is reached at 180,
    // and below it only the scale falls: index 1 is 179 steps down, -17.9 dB. Index 0 is silence.
    const driveTable hl2 = makeDriveTable(true);
    EXPECT_EQ(hl2[255].driveByte, 0xF0);
    EXPECT_DOUBLE_EQ(hl2[255].scale, 1.0);
    EXPECT_EQ(hl2[250].driveByte, 0xE0);
    EXPECT_DOUBLE_EQ(hl2[250].scale, 1.0);
    EXPECT_NEAR(20 * std::log10(hl2[251].scale), -0.4, 1e-12);
    EXPECT_EQ(hl2[176].driveByte, 0x00);
    EXPECT_NEAR(20 * std::log10(hl2[1].scale), -17.9, 1e-9);
    EXPECT_EQ(hl2[0].driveByte, 0);
    EXPECT_EQ(hl2[0].scale, 0.0);
    const driveTable plain = makeDriveTable(false);
    EXPECT_EQ(plain[200].driveByte, 200);
    // Here the byte alone sets the level, so the scale stays 1.0 even at index 0.
    EXPECT_EQ(plain[0].scale, 1.0);
}

TEST(Folding, FrequenciesFoldIntoTheFirstZoneAndNegativeOnesClampAtZero)
{
    EXPECT_EQ(ncoWord(14074000, 1.0, 73728000), 0x00D6C090u);
    EXPECT_EQ(ncoWord(40000000, 1.0, 73728000), 33728000u);
    EXPECT_EQ(ncoWord(-1000, 1.0, 73728000), 0u);
    // A zone is half the clock wide, 36864000 Hz. 80000000 lies in zone 2 and loses one whole
    // clock, leaving 6272000; 40000000 above lies in zone 1 and is mirrored instead.
    EXPECT_EQ(foldFrequency(80000000, 73728000), 80000000 - 73728000);
    EXPECT_EQ(nyquistZone(80000000, 73728000), 2);
    EXPECT_EQ(nyquistZone(50000000, 73728000), 1);
    // A clock below 2 cannot reach here through the radio; the arithmetic still stays defined.
    EXPECT_EQ(foldFrequency(12345, 0), 1);
}

TEST(Gain, TheAttenuatorAndDitherFollowTheScheme)
{
    // With hl2 set the byte is the gain less the minimum of -12: 24 gives 36, and -20 gives -8,
    // stored as 248. The remainder in the last row keeps its sign in C++, so -17 is stored as 239.
    // Dither is left alone when hl2 is set, even if hl is too.
    struct row {
        std::int32_t g;
        bool hl2, hl;
        std::uint8_t attenuator;
        bool setsDither, dither;
    } rows[] = {{24, false, true, 27, true, false}, {0, false, true, 19, true, true}, {24, true, true, 36, false, false},
                {-20, true, false, 248, false, false}, {100, false, false, static_cast<std::uint8_t>(-17 % 32), false, false}};
    for (const row& r : rows) {
        const gainSetting s = deriveGain(r.g, -12, r.hl2, r.hl);
        EXPECT_EQ(s.attenuator, r.attenuator) << r.g;
        EXPECT_EQ(s.setsDither, r.setsDither) << r.g;
        EXPECT_EQ(s.dither, r.dither) << r.g;
    }
}

std::vector<std::uint8_t> iqDatagram(std::uint32_t seq)
{
    std::vector<std::uint8_t> d(1032, 0);
    d[0] = 0xEF;
    d[1] = 0xFE;
    d[2] = 0x01;
    d[3] = 0x06;
    d[4] = static_cast<std::uint8_t>(seq >> 24);
    // Only the top and bottom sequence bytes are written, so callers need numbers whose middle
    // bytes are zero.
    d[7] = static_cast<std::uint8_t>(seq);
    d[8] = d[9] = d[10] = 0x7F;
    d[520] = d[521] = d[522] = 0x7F;
    return d;
}

TEST(Datagram, HeadersAreClassifiedAndShortOnesRefused)
{
    // Different values at both ends of the number expose a reversed byte order, which would read
    // 0x05000001.
    auto d = iqDatagram(0x01000005);
    EXPECT_EQ(readHeader(d.data(), d.size()).kind, datagramKind::iq);
    EXPECT_EQ(readHeader(d.data(), d.size()).sequence, 0x01000005u);
    EXPECT_EQ(readHeader(d.data(), 1031).kind, datagramKind::tooShort);
    // The length has to be checked before any byte is read, or the null pointer would be
    // dereferenced.
    EXPECT_EQ(readHeader(nullptr, 0).kind, datagramKind::tooShort);
    d[3] = 4;
    EXPECT_EQ(readHeader(d.data(), d.size()).kind, datagramKind::wideband);
    d[3] = 2;
    EXPECT_EQ(readHeader(d.data(), d.size()).kind, datagramKind::other);
    d[3] = 6;
    d[2] = 2;
    EXPECT_EQ(readHeader(d.data(), d.size()).kind, datagramKind::other);
}

TEST(Datagram, SamplesAreReadAtTheirGroupsAndExtremesScaleExactly)
{
    auto d = iqDatagram(0);
    std::uint8_t* frame = d.data() + 8;
    // Two receivers: groups of 14 bytes, receiver 1 six bytes in.
    const std::uint8_t lowest[3] = {0x80, 0x00, 0x00};
    const std::uint8_t highest[3] = {0x7F, 0xFF, 0xFF};
    std::copy(lowest, lowest + 3, frame + 8);        // receiver 0, group 0, I
    std::copy(highest, highest + 3, frame + 8 + 3);  // receiver 0, group 0, Q
    std::copy(highest, highest + 3, frame + 14);     // receiver 1, group 0, I
    std::copy(lowest, lowest + 3, frame + 22 + 3);   // receiver 0, group 1, Q
    // Eight bytes of sync and control leave 504 of the 512, and 504 / 14 = 36 groups.
    EXPECT_EQ(groupsPerFrame(2), 36);
    std::complex<float> out[36];
    ASSERT_EQ(convertSamples(frame, 2, 0, 0, 36, 1.0, true, out), 36);
    EXPECT_EQ(out[0].imag(), -2147483648.0f);
    EXPECT_EQ(out[0].real(), 2147483392.0f);
    EXPECT_EQ(out[1].real(), -2147483648.0f);
    ASSERT_EQ(convertSamples(frame, 2, 1, 0, 1, 1.0, false, out), 1);
    EXPECT_EQ(out[0].real(), 2147483392.0f);
    // Never past the frame: a request beyond the groups converts what there is.
    EXPECT_EQ(convertSamples(frame, 2, 0, 30, 20, 1.0, true, out), 6);
    EXPECT_EQ(convertSamples(frame, 2, 2, 0, 1, 1.0, true, out), 0);
}

TEST(Datagram, TheMarkerByteNamesFewerReceiversOnly)
{
    auto d = iqDatagram(0);
    std::uint8_t* frame = d.data() + 8;
    EXPECT_EQ(receiversInFrame(frame, 4), 4);
    frame[2] = 0x00;
    EXPECT_EQ(receiversInFrame(frame, 4), 1);
    frame[2] = 0x05;
    // The byte names one receiver less than it means: 0 is one receiver, 5 is six. Six is more
    // than the four expected, so four stands; against 1000 expected, six wins.
    EXPECT_EQ(receiversInFrame(frame, 4), 4);
    EXPECT_EQ(receiversInFrame(frame, 0), 1);
    EXPECT_EQ(receiversInFrame(frame, 1000), 6);
}

TEST(Datagram, WidebandSamplesAreLittleEndian)
{
    const std::uint8_t bytes[2] = {0x01, 0x80};
    // Low byte first gives 0x8001, or -32767; the other order would give 0x0180, or 384.
    EXPECT_EQ(widebandSample(bytes, 0), -32767);
}

} // namespace
} // namespace vc::p1
