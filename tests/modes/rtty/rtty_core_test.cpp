// RTTY transmitter and receiver on their own, and beside minimodem.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "modes/keyboard_signal.h"
#include "modes/rtty/ita2.h"
#include "modes/rtty/rtty_link.h"
#include "modes/wav_file.h"

using namespace vc;
using namespace vc::test;

namespace {

// Runs of one tone in the transmitter's output: (Hz, samples).
std::vector<std::pair<int, int>> toneRuns(const std::vector<std::complex<float>>& x)
{
    std::vector<std::pair<int, int>> runs;
    for (std::size_t i = 1; i < x.size(); ++i) {
        const double hz = std::arg(x[i] * std::conj(x[i - 1])) * 48000.0 / (2.0 * std::numbers::pi);
        const int tone = static_cast<int>(std::lround(hz / 10.0) * 10);
        if (runs.empty() || runs.back().first != tone) runs.push_back({tone, 0});
        ++runs.back().second;
    }
    return runs;
}

TEST(RttyTransmitter, IdleIsLettersShiftAtMarkAndSpaceTones)
{
    const auto x = rttySignal("", 3, 0);
    const auto runs = toneRuns(x);
    ASSERT_GE(runs.size(), 4u);
    // Start bit on space, five marks and the 1.5-bit stop on mark.
    EXPECT_EQ(runs[0].first, 2000);
    EXPECT_EQ(runs[1].first, 2170);
    EXPECT_EQ(runs[1].second, 5 * 1056 + 1584);
    EXPECT_EQ(runs[2].first, 2000);
    EXPECT_EQ(runs[2].second, 1056);
}

TEST(RttyTransmitter, AFigureAfterLettersIsAThirteenBitShiftFrame)
{
    // After an idle frame (letters), "1": the figures shift (code 27, first bits on air 1 1 0 1 1)
    // and then code 23 (1 1 1 0 1), each with its 1.5-bit stop.
    const auto x = rttySignal("1", 1, 0);
    const auto runs = toneRuns(x);
    std::vector<std::pair<int, int>> expected = {{2000, 1056}, {2170, 2112}, {2000, 1056}, {2170, 2112 + 1584},
                                                 {2000, 1056}, {2170, 3 * 1056}, {2000, 1056}, {2170, 1056 + 1584}};
    ASSERT_GE(runs.size(), 2 + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(runs[2 + i], expected[i]) << i;
}

TEST(Ita2, EncodeTable)
{
    const auto& t = rtty::ita2EncodeTable();
    const auto code = [&](unsigned char c) { return (t[c] >> 3) & 31; };
    EXPECT_EQ(code(0xA3), 20);
    EXPECT_EQ(t[0xA3] & 3, rtty::figures);
    EXPECT_EQ(t['a'], t['A']);
    EXPECT_EQ(t[' '] & 3, rtty::either);
    EXPECT_EQ(t['~'], t[0]);
}

TEST(RttyReceiver, TraceIsPositiveOnSpaceBelowMark)
{
    for (const auto& [hz, positive] : {std::pair{2125.0 - 170.0, true}, std::pair{2125.0, false}}) {
        rtty::rttyReceiver rx;
        std::vector<std::complex<float>> tone(48000);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = std::polar(0.9f, static_cast<float>(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0));
        std::vector<float> trace;
        std::string text;
        rx.process(tone.data(), tone.size(), 2125.0, text, [&](float v) { trace.push_back(v); });
        ASSERT_EQ(trace.size(), 48000u / 256 + 1);
        for (std::size_t i = 10; i < trace.size(); ++i) EXPECT_EQ(trace[i] > 0, positive) << hz << " at " << i;
    }
}

struct textCase {
    const char* name;
    std::string text;
};

TEST(RttyLink, CaseShiftsSurviveSpacesAndPauses)
{
    const textCase cases[] = {
        {"figures after spaces", "RYRYRYRY 1 2 3 "},
        {"figures after an idle pause", std::string("RYRYRYRY 12") + '\0' + '\0' + "34 "},
        {"letters and figures mixed", "RYRYRYRY CQ DE K1ABC 599 TU 73 "},
        {"the pound sign", "RYRYRYRY \xA3" "5 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string want;
        for (const char ch : c.text)
            if (ch != '\0') want.push_back(ch);
        EXPECT_EQ(rttyReceive(rttySignal(c.text)), want);
    }
}

// A timing jump (3.8 characters cut out mid-text, so 0.8 of a character period): the receiver keeps its alignment
// until the new one has scored better over three character periods, then follows.
TEST(RttyLink, FramingFollowsATimingJump)
{
    const std::string before = "RYRYRYRY THE QUICK BROWN FOX ";
    const std::string after = "JUMPS OVER THE LAZY DOG 0123456789 END ";
    auto x = rttySignal(before + after);
    const std::size_t cut = static_cast<std::size_t>(48000 * 0.16) + 13 * 7920; // inside the 14th character
    x.erase(x.begin() + static_cast<std::ptrdiff_t>(cut + 4 * 7920), x.begin() + static_cast<std::ptrdiff_t>(cut + 4 * 7920 + 30000));
    const std::string got = rttyReceive(x);
    EXPECT_EQ(got.substr(0, 14), before.substr(0, 14));
    // The characters cut are lost, one garbled; from the next word on the text is exact.
    EXPECT_NE(got.find(" BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 END"), std::string::npos) << got;
}

const std::string pangram = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 ";

struct snrCase {
    double snrDb;
    double cer;
};

TEST(RttyLink, CharacterErrorRateInNoise)
{
    std::string text = "RYRYRYRY ";
    while (text.size() < 500) text += pangram;
    for (const auto& c : {snrCase{10.0, 0.0}, snrCase{0.0, 0.01}}) {
        auto x = rttySignal(text);
        addReadNoise(x, c.snrDb, 5);
        const std::string got = rttyReceive(x);
        const double cer = characterErrorRate(text, got);
        EXPECT_LE(cer, c.cer) << c.snrDb << " dB: " << got;
    }
}

struct scratch {
    std::filesystem::path dir;
    scratch()
    {
        char name[] = "/tmp/vc-rtty-XXXXXX";
        dir = mkdtemp(name);
    }
    ~scratch() { std::filesystem::remove_all(dir); }
    std::string file(const char* n) const { return (dir / n).string(); }
};

// minimodem decodes our transmitter's audio (the IQ's real part).
TEST(RttyMinimodem, ReadsOurs)
{
    std::string text = "RYRYRYRY ";
    while (text.size() < 300) text += pangram;
    for (const double snr : {100.0, 10.0, 0.0}) {
        scratch s;
        const auto iq = rttySignal(text);
        std::vector<float> audio(iq.size());
        for (std::size_t i = 0; i < iq.size(); ++i) audio[i] = 0.5f * iq[i].real();
        if (snr < 100.0) {
            // White noise over the whole band at the density that gives the SNR in 2500 Hz.
            double power = 0.0;
            for (const float v : audio) power += static_cast<double>(v) * v;
            power /= static_cast<double>(audio.size());
            const double sigma = std::sqrt(power / std::pow(10.0, snr / 10.0) * 24000.0 / 2500.0);
            std::mt19937 rng(9);
            std::normal_distribution<double> g(0.0, sigma);
            for (auto& v : audio) v = static_cast<float>(v + g(rng));
            float peak = 0.0f;
            for (const float v : audio) peak = std::max(peak, std::abs(v));
            for (auto& v : audio) v *= 0.9f / peak;
        }
        writeWav(s.file("ours.wav"), audio, 48000);
        std::string got = runCommand("minimodem --rx rtty -M 2170 -S 2000 -q -f " + s.file("ours.wav") + " 2>/dev/null");
        std::erase(got, '\n');
        const double cer = characterErrorRate(text.substr(9), got.substr(std::min(got.size(), got.find(' ') + 1)));
        EXPECT_LE(cer, snr >= 10.0 ? 0.0 : 0.01) << snr << " dB: " << got;
    }
}

// We decode minimodem's transmission, given as the analytic signal of its audio.
TEST(RttyMinimodem, WeReadTheirs)
{
    std::string text = "RYRYRYRY ";
    while (text.size() < 300) text += pangram;
    for (const double snr : {100.0, 10.0, 0.0}) {
        scratch s;
        {
            FILE* f = std::fopen(s.file("text").c_str(), "w");
            std::fputs(text.c_str(), f);
            std::fclose(f);
        }
        runCommand("minimodem --tx rtty -M 2170 -S 2000 -R 48000 -f " + s.file("theirs.wav") + " < " + s.file("text"));
        auto iq = analytic(readWav(s.file("theirs.wav")));
        ASSERT_GT(iq.size(), 48000u);
        if (snr < 100.0) addReadNoise(iq, snr, 11);
        const std::string got = rttyReceive(iq);
        // The transmission ends with the last character's stop bit: its trailing space is not compared.
        const double cer = characterErrorRate(text.substr(9, text.size() - 10),
                                              got.substr(std::min(got.size(), got.find(' ') + 1), text.size() - 10));
        EXPECT_LE(cer, snr >= 10.0 ? 0.0 : 0.01) << snr << " dB: " << got;
    }
}

} // namespace
