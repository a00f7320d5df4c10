// What a transceiver hears of the simulated board's stream: a tone the board
// sends is heard at its frequency and level.
#include <cstdio>
#include <mutex>
#include <vector>

#include "hpsdr_fixture.h"
#include "support/heard_audio.h"
#include "support/tone_measure.h"

namespace vc::test {
namespace {

struct Receive : HpsdrFixture, heardAudio {
    std::shared_ptr<vtrx> listenAt(std::int64_t vfo) { return listenOn(*radio, pool, vfo); }
};

// Level heard: the amplitude x 16 (full scale 2048 of 32768) x the gain's scale, 1 at rxGain 0.
void expectThousandHertzAtHalfScale(const std::vector<float>& audio, const char* what)
{
    const std::size_t from = audio.size() / 2;
    const double hz = toneFrequency(audio, from, 48000);
    const float level = peak(audio, from);
    EXPECT_NEAR(hz, 1000.0, 1.0);
    EXPECT_NEAR(level, 0.5, 0.01);
    std::printf("%s: %.4f Hz, peak %.5f over %zu samples\n", what, hz, level, audio.size() - from);
}

TEST_F(Receive, AToneAThousandHertzAboveTheVfoIsHeardAtAThousandHertzAndItsLevel)
{
    radio->rxGain.requestSet(0);
    sim.addTone({14074000.0 + 1000.0, 0.5 / 16});
    const auto v = listenAt(14074000);
    start();
    ASSERT_TRUE(eventually([&] { return heardSoFar() >= 48000; }, std::chrono::seconds(30)));
    onStrandOf(*v, [] {});
    std::lock_guard guard(heardLock);
    expectThousandHertzAtHalfScale(audio, "14 MHz");
    EXPECT_EQ(radio->ep6SeqErrors.get(), 0);
    EXPECT_EQ(sim.faults(), 0);
}

TEST_F(Receive, InTheSecondNyquistZoneTheToneIsHeardTheRightWayRound)
{
    radio->rxGain.requestSet(0);
    sim.addTone({50313000.0 + 1000.0, 0.5 / 16});
    const auto v = listenAt(50313000);
    start();
    ASSERT_TRUE(eventually([&] { return heardSoFar() >= 48000; }, std::chrono::seconds(30)));
    onStrandOf(*v, [] {});
    std::lock_guard guard(heardLock);
    // 50 MHz lies in the second zone of the 73.728 MHz clock, where the board's
    // I and Q come the other way round; taken as below the Nyquist frequency the
    // tone would be mirrored to 1 kHz below the vfo.
    expectThousandHertzAtHalfScale(audio, "50 MHz");
}

} // namespace
} // namespace vc::test
