// The tone radio used by receive tests: the tone appears at its offset from each
// receiver's current centre, and follows the receiver allocation.
#include "support/tone_radio.h"

#include <cmath>
#include <complex>
#include <mutex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "radio_harness.h"

namespace vc {
namespace {

// Frequency of a pure tone from the phase step between neighbouring samples.
double measuredOffset(const std::vector<complexf>& z, std::int32_t rate)
{
    std::complex<double> sum = 0.0;
    for (std::size_t i = 1; i < z.size(); ++i)
        sum += std::complex<double>(z[i]) * std::conj(std::complex<double>(z[i - 1]));
    return std::arg(sum) * rate / (2.0 * std::numbers::pi);
}

struct Tone : ::testing::Test {
    test::ParkedEngine engine;
    std::shared_ptr<test::ToneRadio> radio = std::make_shared<test::ToneRadio>(engine.ownStrand(), 7012000, 0.5f);
    std::vector<std::vector<complexf>> packets{4};

    Tone()
    {
        radio->tap = [this](std::int32_t r, const complexf* s, std::int32_t n) {
            packets[static_cast<std::size_t>(r)].assign(s, s + n);
        };
    }
};

TEST_F(Tone, TheToneSitsAtItsOffsetFromTheReceiverCentre)
{
    radio->feedOnce();
    EXPECT_NEAR(measuredOffset(packets[0], 48000), 12000.0, 0.5);
    for (const auto& z : packets[0]) ASSERT_NEAR(std::abs(z), 0.5f, 1e-5f);

    radio->TransceiverOffset.requestSet(-2000); // the hardware centre now reads as 6998000
    radio->feedOnce();
    EXPECT_NEAR(measuredOffset(packets[0], 48000), 14000.0, 0.5);
}

TEST_F(Tone, TheToneFollowsTheAllocation)
{
    radio->maxHwReceivers.requestSet(2);
    radio->addVtrx(7020000, 0, 0); // lone and more than 3 kHz off: receiver 0 follows it
    engine.settle(radio);
    radio->feedOnce();
    EXPECT_NEAR(measuredOffset(packets[0], 48000), -8000.0, 0.5);

    radio->addVtrx(7100000, 0, 0); // cannot share: a second receiver there
    engine.settle(radio);
    ASSERT_EQ(radio->receivers.size(), 2u);
    radio->feedOnce();
    EXPECT_NEAR(measuredOffset(packets[1], 48000), -88000.0 + 96000.0, 0.5); // aliased into ±24 kHz
    EXPECT_NEAR(measuredOffset(packets[0], 48000), -8000.0, 0.5);
}

TEST_F(Tone, TheThreadFeedsUntilStopped)
{
    std::atomic<int> packetsSeen{0};
    radio->tap = [&](std::int32_t, const complexf*, std::int32_t) { packetsSeen.fetch_add(1); };
    radio->start();
    EXPECT_TRUE(radio->running());
    while (radio->receivers[0].blocksCompleted.load() < 20) std::this_thread::yield();
    radio->stop();
    EXPECT_FALSE(radio->running());
    const int seen = packetsSeen.load();
    EXPECT_GE(seen, 20 * 512 / 126);
    EXPECT_EQ(packetsSeen.load(), seen);
}

} // namespace
} // namespace vc
