// Broadcast FM at 384 kHz: a synthetic multiplex at 75 kHz deviation into the
// mode: frames per block, mono pairs, de-emphasis, the pilot's rejection, stereo
// separation and order, a pilot off its nominal frequency, and the return to the
// narrow path.
#include "modes/fm/fm_mod_demod.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "modes/mode_signals.h"

namespace vc {
namespace {

using test::dB;

constexpr double rate = 384000.0;

// A standard multiplex, 0.9 of it programme and 0.1 pilot: (L + R)/2 +
// (L - R)/2 sin 2 theta + pilot sin theta with theta = 2 pi pilot t, as IQ at
// 75 kHz deviation.
struct multiplex {
    test::toneSet left, right;
    double pilot = 19000.0;
    double pilotLevel = 0.1;

    std::vector<complexf> iq(std::size_t samples) const
    {
        std::vector<complexf> out(samples);
        double phase = 0.0;
        for (std::size_t n = 0; n < samples; ++n) {
            const double l = left.value(n, rate), r = right.value(n, rate);
            const double theta = 2.0 * std::numbers::pi * pilot * double(n) / rate;
            const double m = 0.9 * ((l + r) / 2.0 + (l - r) / 2.0 * std::sin(2.0 * theta)) + pilotLevel * std::sin(theta);
            phase += 2.0 * std::numbers::pi * 75000.0 * m / rate;
            out[n] = complexf(float(std::cos(phase)), float(std::sin(phase)));
        }
        return out;
    }
};

struct channels {
    std::vector<float> left, right;
};

channels receive(fmModDemod& mode, const std::vector<complexf>& iq)
{
    channels c;
    for (std::size_t at = 0; at + 512 <= iq.size(); at += 512) {
        buff<complexf> block(512);
        std::copy_n(iq.begin() + at, 512, block.begin());
        const buff<float> out = mode.demodulate(block);
        EXPECT_EQ(out.size(), 128u) << "64 pairs per 512 samples";
        for (std::uint32_t j = 0; j + 1 < out.size(); j += 2) {
            c.left.push_back(out[j]);
            c.right.push_back(out[j + 1]);
        }
    }
    return c;
}

std::shared_ptr<fmModDemod> wideMode(bool stereo)
{
    auto m = std::make_shared<fmModDemod>(nullptr);
    m->Stereo.set(stereo, false);
    return m;
}

constexpr std::size_t seconds = 384000;
constexpr std::size_t from = 24000; // frames: the loop has had half a second
constexpr std::size_t count = 16384;

// The kernel is flat to 3183 Hz and falls as 3183 / f above it. The real part
// of its output also carries the mirror of the 30 Hz edge, which brings 1 kHz
// back to within 0.1 dB of the pass band, so the figures are the ideal steps.
TEST(FmWide, MonoPairsAndDeEmphasis)
{
    auto mode = wideMode(false);
    ASSERT_EQ(mode->sampleRate(), 384000);
    const auto level = [](double f) {
        auto m = wideMode(false);
        const multiplex mpx{{{{0.1, f}}}, {{{0.1, f}}}};
        const auto out = receive(*m, mpx.iq(seconds));
        for (std::size_t n = 0; n < out.left.size(); ++n) EXPECT_EQ(out.left[n], out.right[n]) << n;
        return test::realToneAmplitude(out.left, f, from, count);
    };
    const double reference = level(1000.0);
    const struct {
        double f, db;
    } cases[] = {{3183.0, 0.0}, {6366.0, -6.02}, {10000.0, -9.94}};
    for (const auto& c : cases) {
        const double relative = dB(level(c.f) / reference);
        EXPECT_NEAR(relative, c.db, 0.5) << c.f;
        RecordProperty("deemphasis_db_" + std::to_string(int(c.f)), std::to_string(relative));
    }
}

TEST(FmWide, PilotIsRemoved)
{
    auto mode = wideMode(true);
    const multiplex mpx{{{{0.5, 1000.0}}}, {{{0.5, 1000.0}}}};
    const auto out = receive(*mode, mpx.iq(seconds));
    const double pilot = dB(test::realToneAmplitude(out.left, 19000.0, from, count) /
                            test::realToneAmplitude(out.left, 1000.0, from, count));
    EXPECT_LE(pilot, -90.0);
    RecordProperty("pilot_db", std::to_string(pilot));
}

// L alone leaves on the first channel of each pair; R alone on the second.
TEST(FmWide, StereoSeparationAndOrder)
{
    const struct {
        const char* name;
        double pilot;
    } cases[] = {{"nominal pilot", 19000.0}, {"pilot 20 Hz off", 19020.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        multiplex leftOnly{{{{0.5, 1000.0}}}, {}, c.pilot};
        multiplex rightOnly{{}, {{{0.5, 1000.0}}}, c.pilot};
        auto a = wideMode(true);
        const auto l = receive(*a, leftOnly.iq(seconds));
        auto b = wideMode(true);
        const auto r = receive(*b, rightOnly.iq(seconds));
        const double wantedL = test::realToneAmplitude(l.left, 1000.0, from, count);
        const double leakL = test::realToneAmplitude(l.right, 1000.0, from, count);
        const double wantedR = test::realToneAmplitude(r.right, 1000.0, from, count);
        const double leakR = test::realToneAmplitude(r.left, 1000.0, from, count);
        EXPECT_GT(wantedL, 0.1);
        EXPECT_LE(dB(leakL / wantedL), -40.0);
        EXPECT_LE(dB(leakR / wantedR), -40.0);
        EXPECT_NEAR(dB(wantedL / wantedR), 0.0, 0.1);
        RecordProperty(std::string("separation_db_") + (c.pilot == 19000.0 ? "nominal" : "offset"),
                       std::to_string(-dB(leakL / wantedL)));
    }
}

// Back from wide to narrow: the narrow kernel and 512 mono samples per block,
// at the narrow level, and a deviation of 0 keeps the path without dividing by it.
TEST(FmWide, BackToNarrowUsesTheNarrowPath)
{
    auto mode = wideMode(false);
    receive(*mode, multiplex{{{{0.1, 1000.0}}}, {{{0.1, 1000.0}}}}.iq(64 * 512));
    mode->deviation.set(0.0, false);
    EXPECT_EQ(mode->sampleRate(), 384000) << "a deviation of 0 keeps the path last used";
    {
        buff<complexf> block(512, complexf(1.0f, 0.0f));
        for (float v : mode->demodulate(block)) ASSERT_TRUE(std::isfinite(v));
    }
    mode->deviation.set(5000.0, false);
    ASSERT_EQ(mode->sampleRate(), 48000);
    auto tx = std::make_shared<fmModDemod>(nullptr);
    tx->deviation.set(5000.0, false);
    const auto iq = test::transmit(*tx, test::toneSet{{{0.1, 1000.0}}}, 40);
    std::vector<float> audio;
    for (std::size_t at = 0; at < iq.size(); at += 512) {
        buff<complexf> block(512);
        std::copy_n(iq.begin() + at, 512, block.begin());
        const buff<float> out = mode->demodulate(block);
        ASSERT_EQ(out.size(), 512u);
        audio.insert(audio.end(), out.begin(), out.end());
    }
    EXPECT_NEAR(dB(test::realToneAmplitude(audio, 1000.0, 8192, 8192) / (0.97 * 0.1)), 0.0, 0.3);
}

} // namespace
} // namespace vc
