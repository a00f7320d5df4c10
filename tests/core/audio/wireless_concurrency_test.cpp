// Transceiver strands sample the microphone curve while the Wireless strand
// changes its points and replaces them: every gain stays within the gains the
// points held, the revision never goes back, and once the changes stop every
// reader sees the last curve.
#include "core/audio/wireless.h"
#include "frame/runtime/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace vc {
namespace {

using namespace std::chrono_literals;

TEST(WirelessConcurrency, CurveReadersSeeWholeCurves)
{
    // No sound server for this process: the device lists hold "None" only.
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_DEFAULT_SERVER", "vc_wireless_concurrency_none", 1);
    initEngine((::testing::TempDir() + "vc-wireless-concurrency.log").c_str(), 0);
    auto wireless = std::make_shared<Wireless>(makePrivateStrand());
    ASSERT_TRUE(wireless->strand());

    std::atomic<int> ran{0};
    auto onStrand = [&](auto body) {
        wireless->queueSeq(setItem([body] { body(); }, "test"));
    };
    onStrand([&] {
        wireless->Init("");
        ++ran;
    });

    // Each round gives all nine points one gain, so every whole curve is flat.
    // Point 4 is replaced by a new point every few rounds, as a front end's put does.
    constexpr int rounds = 300;
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int k = 1; k <= rounds; ++k) {
            onStrand([&, k] {
                if (k % 7 == 0) {
                    auto line = std::make_shared<calibLine>(wireless->strand());
                    line->inp.set(600, false);
                    line->outp.set(k - 1, false); // the gain every point holds now
                    wireless->DefaultMicEQ.set(opPut, 4, std::move(line));
                }
                for (const auto& line : wireless->DefaultMicEQ.items()) line->outp.set(k, false);
                ++ran;
            });
            std::this_thread::sleep_for(50us);
        }
        writing = false;
    });

    std::atomic<int> torn{0};
    std::atomic<int> backwards{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            int last = 0;
            while (writing.load() || ran.load() < rounds + 1) {
                const int revision = wireless->micCurveRevision();
                if (revision < last) ++backwards;
                last = revision;
                const buff<float> gains = wireless->sampleMicEQ(256);
                // Points change one by one, so a curve may mix two rounds, but
                // no gain can lie outside the gains the points held.
                for (float g : gains)
                    if (!(g >= 1.0f && g <= static_cast<float>(rounds))) ++torn;
            }
        });
    }
    writer.join();
    for (auto& t : readers) t.join();

    EXPECT_EQ(ran.load(), rounds + 1);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
    const int revision = wireless->micCurveRevision();
    for (float g : wireless->sampleMicEQ(256)) ASSERT_EQ(g, static_cast<float>(rounds));
    EXPECT_EQ(wireless->micCurveRevision(), revision);
    EXPECT_GE(revision, rounds) << "every round changed the curve at least once";
}

} // namespace
} // namespace vc
