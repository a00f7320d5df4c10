// Samples from the fakes' threads through each radio's conversion into a
// transceiver: exact values from ADC codes, the tone's level on the meter, and
// the 0.2 s level window behind adcPeak.
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "airspy_fixture.h"
#include "core/radio/proxy_mod_demod.h"
#include "dsp/buffer/array_handle.h"

namespace vc {
namespace {

std::mutex heardLock;
std::vector<complexf> firstBlock;
void onIQ(arrayHandle* h, double, int)
{
    {
        std::lock_guard guard(heardLock);
        if (firstBlock.empty()) {
            const buff<complexf> b = arrayBuff<complexf>(h);
            firstBlock.assign(b.begin(), b.end());
        }
    }
    delete h;
}

template <class R>
struct Samples : test::AirspyFixture<R> {
    using base = test::AirspyFixture<R>;
    std::shared_ptr<vtrx> v;

    Samples()
    {
        std::lock_guard guard(heardLock);
        firstBlock.clear();
    }
    // Probed at `rate`, a started transceiver at `vfo` sending its IQ, the radio started.
    void prepare(std::uint32_t rate, std::int64_t vfo)
    {
        this->probed(7, {rate});
        v = this->onStrand([&] {
            this->radio->addVtrx(vfo, 0, 0);
            return this->radio->vtrxs().back();
        });
        test::onStrandOf(*v, [&] {
            v->setModulation(std::make_shared<proxyModDemod>(std::make_shared<syncTask>(&this->pool)));
            v->start();
            v->newIQ.bind(&onIQ);
            v->SendIQ.requestSet(true);
        });
        this->start();
    }
    // Lets `n` more transfers through and waits until the transceiver has had them.
    void transfers(std::uint64_t n)
    {
        const std::uint64_t until = base::fake().calls() + n;
        base::fake().deliver(static_cast<int>(n));
        ASSERT_TRUE(base::fake().waitCalls(until));
        this->settle();
        test::onStrandOf(*v, [] {});
        this->pool.runRenderUpdates();
    }
    std::vector<complexf> heard()
    {
        std::lock_guard guard(heardLock);
        return firstBlock;
    }
    // The tone's offset from the device's centre that puts it 1 kHz above the transceiver.
    double toneOffset(std::int64_t vfo)
    {
        return static_cast<double>(vfo + 1000 - this->radio->receivers[0].frequency.load());
    }
};

using AirspySamples = Samples<AirspyRadio>;
using AirspyHFSamples = Samples<AirspyHFRadio>;

TEST_F(AirspySamples, TwelveBitCodesAtGainZeroComeOutTimesTen)
{
    fake().setSignal({{{4095, 0}, {0, 2048}, {2048, 4095}}});
    prepare(2500000, 99000000);
    transfers(1);
    const std::vector<complexf> got = heard();
    ASSERT_GE(got.size(), 6u);
    const float top = 0.99951171875f * 10.0f;
    const complexf want[] = {{top, -10.0f}, {-10.0f, 0.0f}, {0.0f, top}, {top, -10.0f}, {-10.0f, 0.0f}, {0.0f, top}};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(got[i], want[i]) << i;
}

TEST_F(AirspyHFSamples, Int16CodesAtGainZeroComeOutTimesTen)
{
    fake().setSignal({{{16384, -16384}, {-32768, 0}}});
    prepare(768000, 14074000);
    transfers(1);
    const std::vector<complexf> got = heard();
    ASSERT_GE(got.size(), 4u);
    const complexf want[] = {{5.0f, -5.0f}, {-10.0f, 0.0f}, {5.0f, -5.0f}, {-10.0f, 0.0f}};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(got[i], want[i]) << i;
}

// The meter reads 10 log10(10 |z|^2): a tone of 0.01 times the scale of 10 is -10 dB.
TEST_F(AirspySamples, AToneOfOneHundredthReadsMinusTenDecibels)
{
    prepare(2500000, 99000000);
    fake().setSignal({{}, 0.01, toneOffset(99000000)});
    transfers(40);
    const double strength = v->signalStrength.get();
    std::printf("airspy 2.5 MS/s: signalStrength %.3f dB\n", strength);
    EXPECT_NEAR(strength, -10.0, 0.05);
}

TEST_F(AirspyHFSamples, AToneOfOneHundredthReadsMinusTenDecibelsOnHf)
{
    prepare(768000, 14074000);
    fake().setSignal({{}, 0.01, toneOffset(14074000)});
    transfers(400);
    const double strength = v->signalStrength.get();
    std::printf("airspyhf 768 kS/s: signalStrength %.3f dB\n", strength);
    EXPECT_NEAR(strength, -10.0, 0.05);
}

// At 2.5 MS/s a transfer of 65536 pairs is 26.2 ms: every 8th one closes a window.
TEST_F(AirspySamples, TheFirstPeakIsFullScaleAndLaterOnesStartFromZeroOnEveryEighthTransfer)
{
    // |I| is 0.5, |Q| full scale: the peak is taken from I alone.
    fake().setSignal({{{3072, 0}, {1024, 4095}}});
    prepare(2500000, 99000000);
    transfers(7);
    EXPECT_EQ(radio->adcPeak.get(), 0.0);
    transfers(1);
    EXPECT_GE(radio->adcPeak.get(), 1.0);
    transfers(7);
    EXPECT_GE(radio->adcPeak.get(), 1.0);
    transfers(1);
    EXPECT_EQ(radio->adcPeak.get(), 0.5);
}

} // namespace
} // namespace vc
