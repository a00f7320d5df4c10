// Keying on a streaming board: the radio's strand asking, the transceiver's
// strand answering, the network thread and the board's thread (which loops the
// transmission back into the receivers) all at once, keyed and released again.
#include <cmath>
#include <memory>
#include <numbers>

#include "core/radio/mod_demod.h"
#include "core/radio/vtrx.h"
#include "hpsdr_fixture.h"

namespace vc::test {
namespace {

class ToneMode : public modDemod {
public:
    explicit ToneMode(std::shared_ptr<syncTask> strand) : modDemod(std::move(strand)) { useTxFilter = false; }
    void modulate(buff<complexf>, buff<complexf> out) override
    {
        for (complexf& z : out) z = complexf(std::polar(0.5, 2.0 * std::numbers::pi * 1000.0 * n_++ / 48000.0));
    }

private:
    std::uint64_t n_ = 0;
};

using KeyedStream = HpsdrFixture;

TEST_F(KeyedStream, KeyingAndReleasingWhileTheBoardStreamsEndsEachTimeWithMoxDown)
{
    const auto v = onStrand([&] {
        radio->addVtrx(14074000, 0, 0);
        return radio->txVtrx();
    });
    onStrandOf(*v, [&] { v->setModulation(std::make_shared<ToneMode>(std::make_shared<syncTask>(&pool))); });
    onStrand([&] { radio->SampleRate.requestSet(192000); });
    start();
    ASSERT_TRUE(eventually([&] { return radio->iqDatagrams() > 100; }));
    for (int k = 0; k < 3; ++k) {
        onStrandOf(*v, [&] { v->ptt.requestSet(true); });
        const auto keyedAt = radio->iqDatagrams();
        ASSERT_TRUE(eventually([&] { return radio->iqDatagrams() > keyedAt + 400; }));
        ASSERT_TRUE(eventually([&] {
            const auto w = sim.words();
            return !w.empty() && w.back().mox();
        }));
        onStrandOf(*v, [&] { v->ptt.requestSet(false); });
        ASSERT_TRUE(eventually([&] {
            const auto w = sim.words();
            return !w.empty() && !w.back().mox();
        }));
        EXPECT_FALSE(onStrand([&] { return radio->ptt.get(); }));
        EXPECT_FALSE(v->transmitting());
        sim.clear();
    }
    EXPECT_EQ(sim.faults(), 0);
}

} // namespace
} // namespace vc::test
