// Narrow FM with a CTCSS sub-tone over the air: the tone rides on the carrier
// at its own deviation beside the voice, and the listener's audio band keeps it
// out of the speaker.
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/buffer/array_handle.h"
#include "e2e/loopback_bench.h"
#include "e2e/mic_tone_mode.h"
#include "modes/fm/fm_mod_demod.h"
#include "modes/mode_signals.h"
#include "modes/rawiq/raw_iq_mod_demod.h"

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

std::vector<complexf>* carrier = nullptr;
void onIQ(arrayHandle* h, double, int)
{
    const buff<complexf> b = arrayBuff<complexf>(h);
    if (carrier) carrier->insert(carrier->end(), b.begin(), b.end());
    delete h;
}

// The instantaneous frequency of the received carrier, in Hz off its centre:
// what a discriminator without an audio band would hear.
std::vector<float> discriminate(const std::vector<complexf>& iq)
{
    std::vector<float> hz(iq.empty() ? 0 : iq.size() - 1);
    for (std::size_t i = 1; i < iq.size(); ++i)
        hz[i - 1] = static_cast<float>(std::arg(iq[i] * std::conj(iq[i - 1])) * 48000.0 / (2.0 * std::numbers::pi));
    return hz;
}

// Deviation 5000 Hz with CTCSS 88.5: the tone goes out at 0.1 x 0.85 x 5000 =
// 425 Hz and the voice (mic 0.1 at 1 kHz, pre-emphasised: 0.97 a (f/300) x 5000)
// at 0.85 of its 1617 Hz, so the listener hears 0.85 x 0.97 a and the tone not
// within 60 dB of it.
TEST(FmCtcssOverTheAir, ToneGoesOutBesideTheVoiceAndStaysOutOfTheSpeaker)
{
    test::loopbackBench bench;
    std::vector<float> heard;
    std::vector<complexf> received;
    audio = &heard;
    carrier = &received;

    const auto talkerMode = std::make_shared<test::withMicTone<fmModDemod>>(bench.engine.global, test::toneSet{{{0.1, 1000.0}}});
    talkerMode->deviation.set(5000.0, false);
    talkerMode->CTCSS.set(88.5, false);
    const auto talker = bench.add(talkerMode);
    talker->setTxFilter(-8000, 8000);
    const auto listenerMode = std::make_shared<fmModDemod>(bench.engine.global);
    listenerMode->deviation.set(5000.0, false);
    const auto listener = bench.add(listenerMode);
    listener->setRxFilter(-8000, 8000);
    test::loopbackBench::unityGain(listener);
    listener->SendAudio.requestSet(true);
    listener->newAudio.bind(&onAudio);
    // A third receiver hands over the carrier itself.
    const auto scope = bench.add(std::make_shared<RawIQModDemod>(bench.engine.global));
    scope->SendIQ.requestSet(true);
    scope->newIQ.bind(&onIQ);
    bench.start();
    talker->ptt.requestSet(true);
    bench.settle();
    ASSERT_TRUE(bench.radio->ptt.get());
    bench.run(2000);
    audio = nullptr;
    carrier = nullptr;

    EXPECT_EQ(bench.radio->droppedBlocks(), 0u);
    constexpr std::size_t span = 32768;
    ASSERT_GE(received.size(), 2 * span);
    const std::vector<float> deviation = discriminate(received);
    const std::size_t at = deviation.size() - span;
    const double tone = test::realToneAmplitude(deviation, 88.5, at, span);
    const double voice = test::realToneAmplitude(deviation, 1000.0, at, span);
    RecordProperty("ctcss_deviation_hz", std::to_string(tone));
    RecordProperty("voice_deviation_hz", std::to_string(voice));
    EXPECT_NEAR(tone, 425.0, 425.0 * 0.01);
    EXPECT_NEAR(voice, 0.85 * 1617.0, 0.85 * 1617.0 * 0.01);

    ASSERT_GE(heard.size(), 2 * span);
    const std::size_t from = heard.size() - span;
    const double speech = test::realToneAmplitude(heard, 1000.0, from, span);
    const double hum = test::realToneAmplitude(heard, 88.5, from, span);
    RecordProperty("voice_level_db", std::to_string(dB(speech / (0.85 * 0.097))));
    RecordProperty("ctcss_below_voice_db", std::to_string(dB(speech / hum)));
    EXPECT_NEAR(dB(speech / (0.85 * 0.097)), 0.0, 0.3);
    EXPECT_GE(dB(speech / hum), 60.0);
}

} // namespace
} // namespace vc
