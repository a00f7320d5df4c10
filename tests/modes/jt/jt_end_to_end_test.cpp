// One mode's transmission into another's recording under one simulated clock:
// the peer's tones modulated, captured, written, then decoded by our decoder and
// by jt9 to the same message.
#include "modes/ft8/period_decoder.h"
#include "tests/modes/ft8/jt_peers.h"
#include "tests/modes/jt/jt_harness.h"

#include <gtest/gtest.h>

#include <random>

namespace vc {
namespace {

namespace fs = std::filesystem;

// Sends one message from a sender mode to a receiver mode in 512-sample blocks, with noise added
// on the way, until the receiver's capture closes. Both modes read the same simulated clock, which
// moves only after both have handled a block, so their periods line up. The name of the saved file
// comes back through this pointer, and the file is then decoded here and, where it is installed,
// by jt9.
std::vector<std::string>* announced = nullptr;
void onNewFile(const char* text) { announced->push_back(text); }

struct airCase {
    const char* name;
    bool ft4;
    std::int32_t freqDevTable;
};

class JtOverTheAir : public ::testing::TestWithParam<airCase> {};

TEST_P(JtOverTheAir, TheRecordingDecodesToTheSentMessage)
{
    const airCase c = GetParam();
    if (!ft8::test::havePeer(c.ft4 ? "ft4code" : "ft8code")) GTEST_SKIP() << "wsjtx not installed";
    const std::string text = c.ft4 ? "CQ W9XYZ EN37" : "CQ K1ABC FN42";
    const auto code = c.ft4 ? ft8::test::ft4code(text) : ft8::test::ft8code(text);
    const auto dir = ft8::test::scratchDir(std::string("jt-air-") + c.name);

    test::jtBench bench;
    auto sender = bench.mode();
    auto receiver = bench.mode();
    std::vector<std::string> texts;
    announced = &texts;
    receiver->newFile.bind(&onNewFile, receiver.get());
    receiver->saveDirectory.requestSet(dir.string() + "/");
    for (auto* m : {sender.get(), receiver.get()}) {
        if (c.ft4) {
            m->samplesPerSymbol.requestSet(2304);
            m->toneSpacing.requestSet(20.833333);
            m->period.requestSet(7500);
            m->samplesPerBlock.requestSet(72000);
        }
        m->FreqDevTable.requestSet(c.freqDevTable);
        m->TaperSamples.requestSet(c.freqDevTable > 0 ? 240 : 0);
    }
    sender->txFreq.requestSet(1200);
    buff<float> tones(static_cast<std::uint32_t>(code.tones.size()));
    for (std::uint32_t i = 0; i < tones.size(); ++i) tones[i] = static_cast<float>(code.tones[i]);
    // 901000 ms past the hour lies in the period that opens at 900000 ms for both lengths: 901000
    // / 15000 gives 60 and 901000 / 7500 gives 120.
    sender->queueMsg(tones, 8, 900000 + 1000);

    bench.clock = {test::utcAt(2026, 12, 26, 0, 15, 0), 0};
    std::mt19937 rng(4);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    bool started = false;
    // The flag keeps the loop from ending before the capture has begun. An FT8 capture of 151200
    // values takes 604800 samples, about 1182 blocks, so 2000 is only a bound for a run that goes
    // wrong.
    for (int block = 0; block < 2000 && !(started && !receiver->recording()); ++block) {
        // A queued message is started by demodulate, so the sender needs this call before modulate
        // although it hears only silence.
        sender->demodulate(buff<complexf>(512, complexf{}));
        buff<complexf> air(512);
        sender->modulate(buff<complexf>(512), air);
        for (std::uint32_t i = 0; i < air.size(); ++i) air[i] += complexf(noise(rng), noise(rng));
        receiver->demodulate(air);
        started |= receiver->recording();
        bench.clock.samples += 512;
    }
    receiver->finishSaves();
    bench.pool.runUpdates();
    announced = nullptr;
    ASSERT_EQ(texts.size(), 1u);
    // The text is the path followed by the tag, here the single digit 8.
    const std::string wav = texts[0].substr(0, texts[0].size() - 1);
    ASSERT_EQ(wav, (dir / "261226_001500.wav").string());

    ft8::decodedRecord out[ft8::maxRecords];
    const int n = c.ft4 ? ft8::decodeFt4(wav.c_str(), out) : ft8::decodeFt8(wav.c_str(), out);
    ASSERT_EQ(n, 1);
    const auto bits = ft8::test::packed(code.message);
    EXPECT_TRUE(std::equal(bits.begin(), bits.end(), out[0].bits));
    // The tolerance is just over half a tone spacing: 20.83 / 2 is 10.42 Hz for FT4 and 6.25 / 2
    // is 3.125 Hz for FT8.
    EXPECT_NEAR(out[0].frequency, 1200.0f, c.ft4 ? 10.5f : 3.2f);

    if (ft8::test::havePeer("jt9")) {
        const std::string printed = ft8::test::runCommand("cd " + ft8::test::shellQuoted(dir.string()) + " && jt9 " +
                                                          (c.ft4 ? "-5 -d 1 " : "-8 -d 1 ") + ft8::test::shellQuoted(wav) +
                                                          " 2>/dev/null");
        EXPECT_NE(printed.find(text), std::string::npos) << "jt9 printed:\n" << printed;
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Modes, JtOverTheAir,
                         ::testing::Values(airCase{"ft8_unshaped", false, 0}, airCase{"ft8_bt2", false, 2},
                                           airCase{"ft4_bt1", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vc
