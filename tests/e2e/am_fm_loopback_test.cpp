// AM and narrow FM over the air: a microphone tone through one transceiver's
// transmit chain, the loop-back test radio and another transceiver's receive
// chain comes out at the level the modes promise and clean of distortion.
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/buffer/array_handle.h"
#include "e2e/loopback_bench.h"
#include "e2e/mic_tone_mode.h"
#include "modes/am/am_mod_demod.h"
#include "modes/fm/fm_mod_demod.h"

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

struct voiceCase {
    const char* name;
    // The talker (with a microphone tone of this amplitude at 1 kHz) and the listener.
    std::function<std::shared_ptr<modDemod>(std::shared_ptr<syncTask>, double)> talker;
    std::function<std::shared_ptr<modDemod>(std::shared_ptr<syncTask>)> listener;
    double mic;
    std::int32_t edge; // both transceivers' filters are -edge..edge
    double level, tolerance; // the 1 kHz tone heard, and its tolerance in dB
    double sinad;            // dB at least
};
void PrintTo(const voiceCase& c, std::ostream* os) { *os << c.name; }

std::shared_ptr<fmModDemod> narrow(std::shared_ptr<fmModDemod> m)
{
    m->deviation.set(5000.0, false);
    return m;
}

class VoiceOverTheAir : public ::testing::TestWithParam<voiceCase> {};

TEST_P(VoiceOverTheAir, TheListenerHearsTheToneAtItsLevelAndClean)
{
    const voiceCase& c = GetParam();
    test::loopbackBench bench;
    std::vector<float> heard;
    audio = &heard;

    const auto talker = bench.add(c.talker(bench.engine.global, c.mic));
    talker->setTxFilter(-c.edge, c.edge);
    const auto listener = bench.add(c.listener(bench.engine.global));
    listener->setRxFilter(-c.edge, c.edge);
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
    const std::size_t from = heard.size() - 16384;
    const double level = dB(test::realToneAmplitude(heard, 1000.0, from, 16384) / c.level);
    const double sinad = test::sinadDb(heard, 1000.0, from, 16384);
    RecordProperty("level_db", std::to_string(level));
    RecordProperty("sinad_db", std::to_string(sinad));
    EXPECT_NEAR(level, 0.0, c.tolerance);
    EXPECT_GE(sinad, c.sinad);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, VoiceOverTheAir,
    ::testing::Values(
        // 80 % (mic 0.86): the envelope swings 0.4 either side of its tracked level.
        voiceCase{"am_80_percent",
                  [](std::shared_ptr<syncTask> s, double a) {
                      return std::make_shared<test::withMicTone<amModDemod>>(std::move(s), test::toneSet{{{a, 1000.0}}});
                  },
                  [](std::shared_ptr<syncTask> s) { return std::make_shared<amModDemod>(std::move(s)); }, 0.86, 4000,
                  0.4, 0.3, 40.0},
        // Deviation 5000 Hz: 0.97 a comes back over the voice band.
        voiceCase{"fm_narrow",
                  [](std::shared_ptr<syncTask> s, double a) {
                      return narrow(std::make_shared<test::withMicTone<fmModDemod>>(std::move(s), test::toneSet{{{a, 1000.0}}}));
                  },
                  [](std::shared_ptr<syncTask> s) { return narrow(std::make_shared<fmModDemod>(std::move(s))); }, 0.1, 8000,
                  0.097, 0.3, 45.0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vc
