// The voice modes behind a real transceiver fed by the tone radio: SSB keeps
// the filtered side at its level, the squelch closes below its threshold, and
// a broadcast FM multiplex comes out in stereo at 384 kHz and from 2 MS/s.
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "core/radio/hw_receiver.h"
#include "core/radio/radio_harness.h"
#include "dsp/agc/agc.h"
#include "dsp/buffer/array_handle.h"
#include "modes/fm/fm_mod_demod.h"
#include "modes/mode_signals.h"
#include "modes/rawiq/raw_iq_mod_demod.h"
#include "modes/ssb/ssb_mod_demod.h"
#include "support/tone_radio.h"

namespace vc {
namespace {

using test::dB;

std::vector<float>* audio = nullptr;
void onAudio(arrayHandle* h)
{
    const buff<float> b = arrayBuff<float>(h);
    if (audio) audio->insert(audio->end(), b.begin(), b.end());
    delete h;
}

int iqBlocks = 0;
void onIQ(arrayHandle* h, double, int)
{
    ++iqBlocks;
    delete h;
}

struct VoiceChain : ::testing::Test {
    test::ParkedEngine engine;
    std::vector<float> heard;
    std::shared_ptr<test::ToneRadio> radio;
    std::shared_ptr<vtrx> v;

    VoiceChain() { audio = &heard; }
    ~VoiceChain() override
    {
        engine.updates();
        engine.pool.runRenderUpdates();
        audio = nullptr;
    }

    // A started transceiver at `vfo` with `mode`, the receive filter given and the
    // gain stage at a manual x 1.
    void build(std::int32_t rate, std::int64_t tone, float amplitude, std::int64_t vfo, std::shared_ptr<modDemod> mode,
               std::int32_t low, std::int32_t high)
    {
        radio = std::make_shared<test::ToneRadio>(engine.ownStrand(), tone, amplitude, rate, vfo);
        radio->packet = static_cast<std::int32_t>(rxBlockSize(rate));
        radio->addVtrx(vfo, 0, 0);
        engine.settle(radio);
        v = radio->vtrxs().back();
        v->setModulation(std::move(mode));
        v->setRxFilter(low, high);
        const auto gain = v->rxagc.get();
        gain->Enabled.set(false, false);
        gain->ManualGain.set(0.0, false);
        v->start();
        v->SendAudio.requestSet(true);
        v->newAudio.bind(&onAudio);
        engine.settle(radio);
    }
    void feed(int packets)
    {
        for (int i = 0; i < packets; ++i) {
            radio->feedOnce();
            engine.settle(radio);
            engine.updates();
            engine.pool.runRenderUpdates();
        }
    }
};

TEST_F(VoiceChain, SsbKeepsTheFilteredSideAtItsLevel)
{
    const struct {
        std::int64_t offset;
        double db;
    } cases[] = {{1000, 0.0}, {-1000, -80.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        heard.clear();
        build(48000, 7100000 + c.offset, 0.1f, 7100000, std::make_shared<ssbModDemod>(engine.global), 300, 2700);
        feed(100);
        ASSERT_GE(heard.size(), 48000u);
        const double level = dB(test::realToneAmplitude(heard, 1000.0, heard.size() - 16384, 16384) / 0.1);
        if (c.db == 0.0)
            EXPECT_NEAR(level, 0.0, 0.1);
        else
            EXPECT_LE(level, c.db);
    }
}

// Raw IQ: the transceiver's IQ notices go on, and no audio is made.
TEST_F(VoiceChain, RawIqSendsIqAndNoAudio)
{
    iqBlocks = 0;
    build(48000, 7101000, 0.1f, 7100000, std::make_shared<RawIQModDemod>(engine.global), -3000, 3000);
    v->newIQ.bind(&onIQ);
    v->SendIQ.requestSet(true);
    engine.settle(radio);
    feed(20);
    EXPECT_GE(iqBlocks, 20);
    EXPECT_TRUE(heard.empty());
    EXPECT_GT(v->demodulated(), 0u) << "the mode was asked, and gave nothing";
}

// Squelch at -50 dB: a signal at -49 dB is heard, one at -51 dB is silenced from
// the next meter period on.
TEST_F(VoiceChain, SquelchClosesBelowItsThreshold)
{
    const struct {
        double strength;
        bool open;
    } cases[] = {{-49.0, true}, {-51.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strength);
        heard.clear();
        // signalStrength is 10 log10(10 |z|^2) of the filtered block's peak.
        const auto a = float(std::sqrt(std::pow(10.0, c.strength / 10.0) / 10.0));
        build(48000, 7101000, a, 7100000, std::make_shared<ssbModDemod>(engine.global), 300, 2700);
        // The squelch belongs to the automatic stage, which applies the volume alone while it gates.
        v->rxagc.get()->Enabled.set(true, false);
        v->rxagc.get()->Squelch.set(-50.0f, false);
        feed(100);
        EXPECT_NEAR(v->signalStrength.get(), c.strength, 0.05);
        const std::vector<float> tail(heard.end() - 9600, heard.end());
        const double level = test::realToneAmplitude(tail, 1000.0, 0, tail.size());
        if (c.open)
            EXPECT_NEAR(dB(level / a), 0.0, 0.1);
        else
            for (float s : tail) ASSERT_EQ(s, 0.0f);
    }
}

// A standard multiplex at 75 kHz deviation, as a baseband generator at `rate`.
struct multiplexSource {
    double rate;
    double left, right;
    double phase = 0.0;
    std::uint64_t n = 0;
    complexf operator()()
    {
        const double t = double(n++) / rate;
        const double l = left * std::cos(2.0 * std::numbers::pi * 1000.0 * t);
        const double r = right * std::cos(2.0 * std::numbers::pi * 1000.0 * t);
        const double theta = 2.0 * std::numbers::pi * 19000.0 * t;
        const double m = 0.9 * ((l + r) / 2.0 + (l - r) / 2.0 * std::sin(2.0 * theta)) + 0.1 * std::sin(theta);
        phase = std::remainder(phase + 2.0 * std::numbers::pi * 75000.0 * m / rate, 2.0 * std::numbers::pi);
        return complexf(float(std::cos(phase)), float(std::sin(phase)));
    }
};

// The transceiver's audio is the left channel of the pairs: L alone is heard
// there, R alone 40 dB under it, from a 384 kHz receiver and a 2 MS/s one.
TEST_F(VoiceChain, BroadcastFmStereoSeparation)
{
    for (const std::int32_t rate : {384000, 2000000}) {
        SCOPED_TRACE(rate);
        double levels[2];
        for (int side = 0; side < 2; ++side) {
            heard.clear();
            auto mode = std::make_shared<fmModDemod>(engine.global);
            mode->Stereo.set(true, false);
            build(rate, 98000000, 1.0f, 98000000, mode, -150000, 150000);
            radio->baseband = multiplexSource{double(rate), side == 0 ? 0.5 : 0.0, side == 0 ? 0.0 : 0.5};
            feed(int(0.8 * rate / rxBlockSize(rate)));
            ASSERT_GE(heard.size(), 24000u);
            levels[side] = test::realToneAmplitude(heard, 1000.0, heard.size() - 8192, 8192);
        }
        EXPECT_GT(levels[0], 0.1);
        EXPECT_LE(dB(levels[1] / levels[0]), -40.0);
        RecordProperty("separation_db_" + std::to_string(rate), std::to_string(-dB(levels[1] / levels[0])));
    }
}

} // namespace
} // namespace vc
