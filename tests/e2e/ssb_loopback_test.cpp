// SSB over the air: a microphone tone through one transceiver's transmit chain,
// the loop-back test radio and another transceiver's receive chain comes out at
// its frequency and level on the side both agree on, and not on the other.
#include <memory>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/buffer/array_handle.h"
#include "e2e/loopback_bench.h"
#include "e2e/mic_tone_mode.h"
#include "modes/mode_signals.h"
#include "modes/ssb/ssb_mod_demod.h"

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

// The frequency (0.1 Hz steps within ±20 Hz of `near`) where the tone is strongest.
double peakFrequency(const std::vector<float>& s, double near, std::size_t from, std::size_t count)
{
    double best = near, level = 0.0;
    for (double f = near - 20.0; f <= near + 20.0; f += 0.1) {
        const double a = test::realToneAmplitude(s, f, from, count);
        if (a > level) level = a, best = f;
    }
    return best;
}

struct sideCase {
    const char* name;
    std::int32_t txLow, txHigh;
    std::int32_t rxLow, rxHigh;
    bool heard;
};
void PrintTo(const sideCase& c, std::ostream* os) { *os << c.name; }

class SsbOverTheAir : public ::testing::TestWithParam<sideCase> {};

// Mic 0.5 at 1 kHz leaves the limiter at 0.94 x 0.5 = 0.47 on the upper side;
// the filters pass 1 kHz at unity and SSB receive keeps the level, so the
// listener hears 1000 Hz at 0.47 when both use the same side and nothing
// within 100 dB of it when they do not.
TEST_P(SsbOverTheAir, TheListenerHearsTheMicrophoneToneOnItsSide)
{
    const sideCase c = GetParam();
    test::loopbackBench bench;
    std::vector<float> heard;
    audio = &heard;

    const auto talker = bench.add(std::make_shared<test::withMicTone<ssbModDemod>>(bench.engine.global, test::toneSet{{{0.5, 1000.0}}}));
    talker->setTxFilter(c.txLow, c.txHigh);
    const auto listener = bench.add(std::make_shared<ssbModDemod>(bench.engine.global));
    listener->setRxFilter(c.rxLow, c.rxHigh);
    test::loopbackBench::unityGain(listener);
    listener->SendAudio.requestSet(true);
    listener->newAudio.bind(&onAudio);
    bench.start();
    talker->ptt.requestSet(true);
    bench.settle();
    ASSERT_TRUE(bench.radio->ptt.get());
    bench.run(2000);
    audio = nullptr;

    EXPECT_EQ(bench.radio->droppedBlocks(), 0u);
    ASSERT_GE(heard.size(), 65536u);
    const std::size_t from = heard.size() - 32768;
    const double level = dB(test::realToneAmplitude(heard, 1000.0, from, 32768) / 0.47);
    RecordProperty("level_db", std::to_string(level));
    if (c.heard) {
        EXPECT_NEAR(level, 0.0, 0.1);
        const double f = peakFrequency(heard, 1000.0, from, 32768);
        EXPECT_NEAR(f, 1000.0, 0.05);
        RecordProperty("frequency_hz", std::to_string(f));
    } else {
        EXPECT_LE(level, -100.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sidebands, SsbOverTheAir,
                         ::testing::Values(sideCase{"usb_to_usb", 300, 2800, 300, 2700, true},
                                           sideCase{"lsb_to_lsb", -2800, -300, -2700, -300, true},
                                           sideCase{"usb_to_lsb", 300, 2800, -2700, -300, false},
                                           sideCase{"lsb_to_usb", -2800, -300, 300, 2700, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vc
