// SSB through a keyed transceiver's transmit chain, as the radio receives it:
// the microphone tone at the limiter's level on the chosen side, the other side
// and the band's outside suppressed, an overdriven pair limited and one-sided
// behind the transceiver's own filter.
#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/radio/radio_harness.h"
#include "dsp/fft/fft.h"
#include "e2e/mic_tone_mode.h"
#include "modes/ssb/ssb_mod_demod.h"

namespace vc {
namespace {

using test::dB;
using test::toneAmplitude;

// Power of the windowed spectrum above 100 Hz and below -100 Hz.
std::pair<double, double> sidePowers(const std::vector<complexf>& iq, std::size_t from)
{
    constexpr std::uint32_t n = 8192;
    buff<complexf> x(n);
    const double a[4] = {0.35875, 0.48829, 0.14128, 0.01168};
    for (std::uint32_t i = 0; i < n; ++i) {
        const double t = 2.0 * std::numbers::pi * (i + 0.5) / n;
        x[i] = iq[from + i] * float(a[0] - a[1] * std::cos(t) + a[2] * std::cos(2 * t) - a[3] * std::cos(3 * t));
    }
    const buff<complexf> s = fft(x);
    double upper = 0.0, lower = 0.0;
    for (std::uint32_t k = 1; k < n; ++k) {
        const double f = (k < n / 2 ? double(k) : double(k) - n) * 48000.0 / n;
        if (f > 100.0) upper += std::norm(s[k]);
        if (f < -100.0) lower += std::norm(s[k]);
    }
    return {upper, lower};
}

struct SsbTransmitChain : ::testing::Test {
    test::ParkedEngine engine;
    std::shared_ptr<test::RecordingRadio> radio = std::make_shared<test::RecordingRadio>(engine.ownStrand(), 14000000);
    std::shared_ptr<vtrx> v;

    SsbTransmitChain()
    {
        radio->canTransmit.requestSet(true);
        radio->start();
        radio->addVtrx(14000000, 0, 0);
        engine.settle(radio);
        v = radio->vtrxs().back();
    }
    // The transceiver keyed with `mode` behind edges (low, high); what the radio
    // was handed for `blocks` requests of 512, from the first keyed sample.
    std::vector<complexf> send(const std::shared_ptr<ssbModDemod>& mode, std::int32_t low, std::int32_t high, int blocks)
    {
        engine.extra.push_back(mode);
        v->setModulation(mode);
        v->setTxFilter(low, high);
        v->ptt.requestSet(true);
        engine.settle(radio);
        EXPECT_TRUE(v->transmitting());
        for (int b = 0; b < blocks; ++b) {
            radio->requestTxSamples(512);
            engine.settle(radio);
        }
        std::vector<complexf> iq;
        for (const auto& block : radio->transmitted) iq.insert(iq.end(), block.begin(), block.end());
        EXPECT_EQ(iq.size(), std::size_t(blocks) * 512u);
        return iq;
    }
};

struct edgeCase {
    const char* name;
    std::int32_t low, high;
    test::toneSet mic;
    double wanted, unwanted; // Hz of the tone that must leave at 0.47 x its share, and of one that must not
};

// Mic 0.5 at 1 kHz leaves the limiter at 0.94 x 0.5 = 0.47 on the side of the
// edges, the other side 100 dB down; a 200 Hz tone is below the upper band's
// 300 Hz edge and stays 100 dB under the 1 kHz one.
TEST_F(SsbTransmitChain, TheToneLeavesOnTheSideOfTheEdgesAtTheLimitersLevel)
{
    const edgeCase cases[] = {
        {"upper", 300, 2800, {{{0.5, 1000.0}}}, 1000.0, -1000.0},
        {"lower", -2800, -300, {{{0.5, 1000.0}}}, -1000.0, 1000.0},
        {"upper_200hz_below_the_band", 300, 2800, {{{0.25, 1000.0}, {0.25, 200.0}}}, 1000.0, 200.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        radio->transmitted.clear();
        auto mode = std::make_shared<test::withMicTone<ssbModDemod>>(engine.global, c.mic);
        const auto iq = send(mode, c.low, c.high, 40);
        const double wanted = toneAmplitude(iq, c.wanted, 8192, 8192);
        const double unwanted = dB(toneAmplitude(iq, c.unwanted, 8192, 8192) / wanted);
        RecordProperty(std::string(c.name) + "_unwanted_db", std::to_string(unwanted));
        EXPECT_LE(unwanted, -100.0);
        if (c.mic.tones.size() == 1) {
            EXPECT_NEAR(dB(wanted / 0.47), 0.0, 0.05);
            EXPECT_NEAR(mode->OpLevel.get(), 0.25f, 0.005f);
        }
        v->ptt.requestSet(false);
        for (int b = 0; b < 20 && v->transmitting(); ++b) {
            radio->requestTxSamples(512);
            engine.settle(radio);
        }
        ASSERT_FALSE(v->transmitting());
    }
}

// Two tones driven 8 times into the clipper: behind the transceiver's filter
// every sample stays within the limiter's 0.94 and the other side 90 dB down.
TEST_F(SsbTransmitChain, AnOverdrivenPairStaysLimitedAndOneSided)
{
    auto mode = std::make_shared<test::withMicTone<ssbModDemod>>(engine.global, test::toneSet{{{0.25, 700.0}, {0.25, 1900.0}}});
    mode->compression.set(8.0, false);
    const auto iq = send(mode, 300, 2800, 40);
    float peak = 0.0f;
    for (const complexf& z : iq) peak = std::max(peak, std::abs(z));
    RecordProperty("peak", std::to_string(peak));
    EXPECT_LE(peak, 0.94f + 1e-6f);
    EXPECT_GT(peak, 0.8f);
    const auto [upper, lower] = sidePowers(iq, 8192);
    const double opposite = 10.0 * std::log10(lower / upper);
    RecordProperty("opposite_side_db", std::to_string(opposite));
    EXPECT_LE(opposite, -90.0);
}

} // namespace
} // namespace vc
