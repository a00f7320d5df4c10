// FT8 and FT4 over the air: a message queued on one transceiver's JT mode keys
// it at the period start, goes through its transmit chain, the loop-back test
// radio and another transceiver's receive chain, and the listener's recording
// decodes, with our decoder and with jt9, to the message sent.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/loopback_bench.h"
#include "modes/ft8/period_decoder.h"
#include "modes/jt/jt_mod_demod.h"
#include "tests/modes/ft8/jt_peers.h"
#include "tests/modes/jt/jt_harness.h"

namespace vc {
namespace {

std::vector<std::string> announced;
void onNewFile(const char* text) { announced.emplace_back(text); }

// UTC for every mode of the bench: the test radio's simulated clock, from
// 00:14:59 so that the first period starts a second in.
const jt::utcTicks startUtc = test::utcAt(2026, 12, 26, 0, 14, 59);
jt::utcTicks benchUtc() { return startUtc + test::loopbackNs.load() / 100; }

struct airCase {
    const char* name;
    bool ft4;
    std::int32_t freqDevTable;
};
void PrintTo(const airCase& c, std::ostream* os) { *os << c.name; }

class JtOverTheLoopBack : public ::testing::TestWithParam<airCase> {};

TEST_P(JtOverTheLoopBack, TheListenersRecordingDecodesToTheSentMessage)
{
    const airCase c = GetParam();
    if (!ft8::test::havePeer(c.ft4 ? "ft4code" : "ft8code")) GTEST_SKIP() << "wsjtx not installed";
    const std::string text = c.ft4 ? "CQ W9XYZ EN37" : "CQ K1ABC FN42";
    const auto code = c.ft4 ? ft8::test::ft4code(text) : ft8::test::ft8code(text);
    const auto dir = ft8::test::scratchDir(std::string("jt-loopback-") + c.name);

    test::loopbackBench bench;
    std::shared_ptr<JTModDemod> modes[2];
    for (auto& m : modes) {
        m = std::make_shared<JTModDemod>(bench.engine.global);
        m->setClock(&benchUtc);
        if (c.ft4) {
            m->samplesPerSymbol.requestSet(2304);
            m->toneSpacing.requestSet(20.833333);
            m->period.requestSet(7500);
            m->samplesPerBlock.requestSet(72000);
        }
        m->FreqDevTable.requestSet(c.freqDevTable);
        m->TaperSamples.requestSet(c.freqDevTable > 0 ? 240 : 0);
    }
    const auto& [talker, listener] = modes;
    bench.add(talker);
    bench.add(listener);
    announced.clear();
    listener->newFile.bind(&onNewFile, listener.get());
    listener->saveDirectory.requestSet(dir.string() + "/");
    // The talker records the period too, up to its key-down: kept out of the listener's way.
    std::filesystem::create_directories(dir / "talker");
    talker->saveDirectory.requestSet((dir / "talker").string() + "/");
    talker->txFreq.requestSet(1200);
    buff<float> tones(static_cast<std::uint32_t>(code.tones.size()));
    for (std::uint32_t i = 0; i < tones.size(); ++i) tones[i] = static_cast<float>(code.tones[i]);
    talker->queueMsg(tones, 8, 900000 + 1000);
    bench.start();

    // The period from 00:15:00, and a little more for the capture to close.
    bench.run(c.ft4 ? 10000 : 17000, 50);
    EXPECT_FALSE(bench.radio->ptt.get()) << "the talker released ptt at its message's end";
    EXPECT_EQ(bench.radio->droppedBlocks(), 0u);
    talker->finishSaves();
    listener->finishSaves();
    bench.engine.updates();
    listener->newFile.bind(nullptr, listener.get());
    ASSERT_EQ(announced.size(), 1u);
    const std::string wav = announced[0].substr(0, announced[0].size() - 1);
    ASSERT_EQ(wav, (dir / "261226_001500.wav").string());

    ft8::decodedRecord out[ft8::maxRecords];
    const int n = c.ft4 ? ft8::decodeFt4(wav.c_str(), out) : ft8::decodeFt8(wav.c_str(), out);
    ASSERT_EQ(n, 1);
    const auto bits = ft8::test::packed(code.message);
    EXPECT_TRUE(std::equal(bits.begin(), bits.end(), out[0].bits));
    EXPECT_NEAR(out[0].frequency, 1200.0f, c.ft4 ? 10.5f : 3.2f);
    RecordProperty("frequency_hz", std::to_string(out[0].frequency));
    RecordProperty("time_s", std::to_string(out[0].time));
    RecordProperty("snr_db", std::to_string(out[0].snr));

    if (ft8::test::havePeer("jt9")) {
        const std::string printed = ft8::test::runCommand("cd " + ft8::test::shellQuoted(dir.string()) + " && jt9 " +
                                                          (c.ft4 ? "-5 -d 1 " : "-8 -d 1 ") + ft8::test::shellQuoted(wav) +
                                                          " 2>/dev/null");
        EXPECT_NE(printed.find(text), std::string::npos) << "jt9 printed:\n" << printed;
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Modes, JtOverTheLoopBack,
                         ::testing::Values(airCase{"ft8_unshaped", false, 0}, airCase{"ft8_bt2", false, 2},
                                           airCase{"ft4_bt1", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vc
