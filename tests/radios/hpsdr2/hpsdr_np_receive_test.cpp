// What the radio makes of the board's datagrams over loop-back UDP: literal
// sample values in both Nyquist zones, a tone at its frequency in a transceiver's
// spectrum, every sample of a long stream once, sequence counting, the status
// bit and the wideband peak and buffer.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include "core/radio/proxy_mod_demod.h"
#include "core/radio/vtrx.h"
#include "dsp/buffer/array_handle.h"
#include "hpsdr_np_fixture.h"

namespace vc::test {
namespace {

using bytes = std::vector<std::uint8_t>;

// A DDC datagram with sequence `s` whose first sample's I and Q are the given 24-bit words.
bytes ddcDatagram(std::uint32_t s, std::uint32_t i24, std::uint32_t q24)
{
    bytes b(1444, 0);
    for (int k = 0; k < 4; ++k) b[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(s >> (24 - 8 * k));
    for (int k = 0; k < 3; ++k) {
        b[16 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(i24 >> (16 - 8 * k));
        b[19 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(q24 >> (16 - 8 * k));
    }
    return b;
}

struct Stepped : HpsdrNpFixture {
    Stepped() { sim.setStepMode(true); }
    // In runs the radio's socket buffer holds.
    void wideband(int count)
    {
        for (int k = 0; k < count; k += 20) {
            sim.sendWideband(std::min(20, count - k));
            drain();
        }
    }
    std::int64_t samplesIn(std::size_t r)
    {
        return onStrand([this, r] {
            const hwReceiver& rec = radio->receivers[r];
            return static_cast<std::int64_t>(rec.blocksCompleted.load() * 512 + static_cast<std::uint64_t>(rec.fill));
        });
    }
};

TEST_F(Stepped, LiteralSamplesAreScaledAndSwappedByZone)
{
    start();
    const double one = 1.0 / 2147483647.0;
    const double lowest = -2147483648.0 * one;
    const double highest = 2147483392.0 * one; // 7F FF FF in the top of a 32-bit word
    const struct {
        const char* name;
        std::int64_t frequency;
        std::int32_t rxGain;
        double re, im;
    } cases[] = {
        // Even zone: the board's I is our imaginary part.
        {"14 MHz", 14000000, 0, highest, lowest},
        // Odd zone at 122.88 MHz: I is the real part.
        {"70 MHz", 70000000, 0, lowest, highest},
        // 10 dB of attenuation is made up in the scale.
        {"14 MHz, rxGain -10", 14000000, -10, highest * std::pow(10.0, 0.5), lowest * std::pow(10.0, 0.5)},
        // Above the attenuator's range no gain is applied that the board did not.
        {"14 MHz, rxGain 40", 14000000, 40, highest, lowest},
    };
    std::uint32_t s = 0;
    for (const auto& c : cases) {
        radio->rxGain.requestSet(c.rxGain);
        onStrand([&] {
            radio->receivers[0].frequency.store(c.frequency);
            radio->receivers[0].requestRestart();
        });
        sim.sendFrom(1035, ddcDatagram(s++, 0x800000, 0x7FFFFF));
        drain();
        const std::complex<float> got = onStrand([this] { return radio->receivers[0].block[0]; });
        EXPECT_FLOAT_EQ(got.real(), static_cast<float>(c.re)) << c.name;
        EXPECT_FLOAT_EQ(got.imag(), static_cast<float>(c.im)) << c.name;
    }
    EXPECT_EQ(radio->ep6SeqErrors.get(), 0);
}

TEST_F(Stepped, TenThousandDatagramsGiveEverySampleOnce)
{
    start();
    sim.sendDdc(0, 1);
    drain();
    const std::int64_t before = samplesIn(0);
    const std::uint64_t handled = radio->ddcDatagrams();
    // In runs the socket's receive buffer holds.
    for (int sent = 0; sent < 10000; sent += 20) {
        sim.sendDdc(0, 20);
        ASSERT_TRUE(eventually([&] { return radio->ddcDatagrams() >= handled + static_cast<std::uint64_t>(sent) + 20; }));
    }
    drain();
    EXPECT_EQ(samplesIn(0) - before, 10000 * 238);
    EXPECT_EQ(radio->ep6SeqErrors.get(), 0);
    EXPECT_EQ(radio->shortDatagrams(), 0u);
}

std::atomic<int> announcedErrors{-1};
void onErrors(std::int32_t v) { announcedErrors.store(v); }

TEST_F(Stepped, AGapCountsOnceARestartAndTheWrapNone)
{
    radio->ep6SeqErrors.bind(&onErrors, radio.get());
    start();
    sim.sendDdc(0, 5);
    sim.setSequence(0, 9); // 5..8 lost
    sim.sendDdc(0, 3);
    drain();
    EXPECT_EQ(radio->ep6SeqErrors.get(), 1);
    ASSERT_TRUE(eventually([] { return announcedErrors.load() == 1; }));

    // The board counts from 0 again after a start: its first datagram sets the count.
    onStrand([this] { radio->stop(); });
    start();
    sim.sendDdc(0, 3);
    drain();
    EXPECT_EQ(radio->ep6SeqErrors.get(), 1);

    onStrand([this] { radio->stop(); });
    start();
    sim.setSequence(0, 0xFFFFFFFE);
    sim.sendDdc(0, 4); // FFFFFFFE, FFFFFFFF, 0, 1
    drain();
    EXPECT_EQ(radio->ep6SeqErrors.get(), 1);
}

TEST_F(Stepped, ADatagramForADdcWithoutReceiverIsDropped)
{
    onStrand([this] { radio->addReceiver(7000000); radio->addReceiver(14000000); });
    start();
    const std::int64_t before0 = samplesIn(0), before1 = samplesIn(1);
    sim.sendFrom(1040, ddcDatagram(0, 0x123456, 0x654321));
    sim.sendDdc(1, 1);
    drain();
    EXPECT_EQ(radio->ddcDatagrams(), 1u);
    EXPECT_EQ(samplesIn(0), before0);
    EXPECT_EQ(samplesIn(1), before1 + 238);
}

TEST_F(Stepped, TheStatusOverloadBitIsPublished)
{
    start();
    sim.setOverload(true);
    sim.sendStatus();
    ASSERT_TRUE(eventually([&] { return radio->adcOvl.get(); }));
    sim.setOverload(false);
    sim.sendStatus();
    ASSERT_TRUE(eventually([&] { return !radio->adcOvl.get(); }));
}

TEST_F(Stepped, WidebandFillsItsBufferByQuartersAndReportsThePeakEvery202)
{
    start();
    sim.setWideband(false, 16384);
    const float* first = onStrand([this] { return radio->widebandBuffer.data(); });
    wideband(3); // sequences 0, 1, 2
    EXPECT_EQ(onStrand([this] { return radio->widebandBuffer.data(); }), first);
    wideband(1); // 3: the last quarter
    const std::vector<float> full = onStrand([this] { return std::vector<float>(radio->widebandBuffer.begin(), radio->widebandBuffer.end()); });
    ASSERT_EQ(full.size(), 2048u);
    for (std::size_t q = 0; q < 4; ++q) EXPECT_FLOAT_EQ(full[512 * q], 16384.0f / 8388608.0f) << q;
    EXPECT_EQ(full[1], 0.0f);

    EXPECT_EQ(radio->adcPeak.get(), 0.0);
    wideband(197); // 201 in all
    EXPECT_EQ(radio->adcPeak.get(), 0.0);
    wideband(1);
    EXPECT_DOUBLE_EQ(radio->adcPeak.get(), 0.5);
    EXPECT_NEAR(radio->adcPeakDBFS.get(), -6.0206, 1e-4);

    sim.setWideband(false, 0);
    wideband(202);
    EXPECT_EQ(radio->adcPeak.get(), 0.0);
    EXPECT_EQ(radio->adcPeakDBFS.get(), -100.0);
}

// ---- the paced stream ----------------------------------------------------

struct Line {
    std::vector<float> values;
    double low, high;
};
std::mutex linesLock;
std::vector<Line> lines;
void onSpectrum(arrayHandle* h, double low, double high, int)
{
    const buff<float> b = arrayBuff<float>(h);
    std::lock_guard guard(linesLock);
    lines.push_back({std::vector<float>(b.begin(), b.end()), low, high});
    delete h;
}

using Streaming = HpsdrNpFixture;

TEST_F(Streaming, AToneTenKilohertzAboveTheVfoShowsThereInTheSpectrum)
{
    constexpr std::int64_t vfo = 14074000;
    sim.addTone({vfo + 10000.0, 0.1});
    sim.setNoise(1e-4);
    const auto v = onStrand([this] {
        radio->addVtrx(vfo, 0, 0);
        return radio->vtrxs().back();
    });
    onStrandOf(*v, [this, v] {
        v->setModulation(std::make_shared<proxyModDemod>(std::make_shared<syncTask>(&pool)));
        v->foregroundDisplay.requestSet(true);
        v->newSpectrum.bind(&onSpectrum);
        v->start();
    });
    start();
    const auto count = [] {
        std::lock_guard guard(linesLock);
        return lines.size();
    };
    ASSERT_TRUE(eventually([&] { return count() >= 20; }));
    onStrand([this] { radio->stop(); });
    onStrandOf(*v, [v] { v->newSpectrum.bind(nullptr); });
    std::lock_guard guard(linesLock);
    const Line& line = lines.back();
    ASSERT_EQ(line.values.size(), 2048u);
    std::size_t best = 0;
    for (std::size_t k = 1; k < line.values.size(); ++k)
        if (line.values[k] > line.values[best]) best = k;
    const double width = (line.high - line.low) / 2048.0;
    const double at = line.low + static_cast<double>(best) * width;
    std::printf("peak at %.1f Hz (bin %zu of %.1f..%.1f), %.1f dB\n", at, best, line.low, line.high,
                10.0 * line.values[best]);
    EXPECT_NEAR(at - vfo, 10000.0, width);
    EXPECT_EQ(radio->ep6SeqErrors.get(), 0);
    EXPECT_EQ(sim.faults(), 0);
    lines.clear();
}

} // namespace
} // namespace vc::test
