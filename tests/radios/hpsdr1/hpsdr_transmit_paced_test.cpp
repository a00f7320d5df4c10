// A keyed transceiver on the protocol-1 radio, end to end against the simulated
// board: what the board receives is the mode's signal under the key-down ramp
// with MOX set, the key-up tail before MOX falls, and what the board's receivers
// hear back of it is the transmitted frequency at its level.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "core/radio/mod_demod.h"
#include "core/radio/proxy_mod_demod.h"
#include "core/radio/vtrx.h"
#include "dsp/buffer/array_handle.h"
#include "dsp/helpers/tx_ramps.h"
#include "hpsdr_fixture.h"

namespace vc::test {
namespace {

// A complex tone of `frequency` and `amplitude`, phase-continuous from block to
// block; 0 Hz is a carrier. Not filtered, so the wire carries its exact values.
class ToneMode : public modDemod {
public:
    ToneMode(std::shared_ptr<syncTask> strand, double frequency, double amplitude, bool lead)
        : modDemod(std::move(strand)), frequency_(frequency), amplitude_(amplitude)
    {
        transmits = lead;
        useTxFilter = false;
    }
    void modulate(buff<complexf>, buff<complexf> out) override
    {
        for (complexf& z : out) {
            z = complexf(std::polar(amplitude_, 2.0 * std::numbers::pi * frequency_ * n_++ / 48000.0));
        }
    }

private:
    double frequency_;
    double amplitude_;
    std::uint64_t n_ = 0;
};

// The wire's full scale and the board's I, which is the negated real part below
// the Nyquist frequency.
constexpr double wireFullScale = 32766.0;
float wireI(double real) { return static_cast<float>(-std::round(real * wireFullScale) / 32767.0); }

struct Transmit : HpsdrFixture {
    std::shared_ptr<vtrx> keyedWith(std::shared_ptr<modDemod> mode, std::int64_t vfo)
    {
        // Before the first start the radio carries no transceiver yet.
        const auto v = onStrand([&] {
            if (!radio->txVtrx()) radio->addVtrx(vfo, 0, 0);
            return radio->txVtrx();
        });
        onStrandOf(*v, [&] {
            v->vfo.requestSet(vfo);
            v->setModulation(std::move(mode));
        });
        return v;
    }
    void key(const std::shared_ptr<vtrx>& v, bool down)
    {
        onStrandOf(*v, [&] { v->ptt.requestSet(down); });
    }
    // One IQ datagram from the board, and the control packet it makes due.
    void step()
    {
        const std::size_t before = sim.datagrams().size();
        sim.sendIq(1);
        ASSERT_TRUE(eventually([&] { return sim.datagrams().size() == before + 1; }));
    }
};

struct tuneCase {
    bool hermesLite2;
    std::int32_t tuneDrive;
    double scale;          // of the drive table entry
    std::uint8_t driveByte; // address 9, C1
};

void PrintTo(const tuneCase& c, std::ostream* os)
{
    *os << (c.hermesLite2 ? "Hermes-Lite 2" : "Hermes") << " at tune drive " << c.tuneDrive;
}

struct TuneKeyed : Transmit, ::testing::WithParamInterface<tuneCase> {};

// Step mode: one control packet per IQ datagram at 48 kHz, so every transmit
// sample can be placed. The tune carrier rises after the silent lead to its
// full level (0.99 of full scale at the tune drive's scale) and stays there with
// MOX on every word; after key-up the tail falls, the silence after it drains,
// and MOX falls on the packet after the block that completes the release.
TEST_P(TuneKeyed, TheTuneCarrierRisesToItsLevelUnderMoxAndMoxFallsAfterTheKeyUpTail)
{
    const tuneCase c = GetParam();
    radio->HLite2Gain.requestSet(c.hermesLite2); // before the first start: the drive table
    radio->TuneDrive.requestSet(c.tuneDrive);
    sim.setStepMode(true);
    start();
    ASSERT_TRUE(eventually([&] { return sim.commands() == 1; }));
    const auto v = keyedWith(std::make_shared<ToneMode>(std::make_shared<syncTask>(&pool), 0.0, 0.25, true), 14074000);
    onStrandOf(*v, [&] { v->tune.requestSet(true); });
    key(v, true);
    ASSERT_TRUE(eventually([&] { return onStrand([&] { return radio->ptt.get(); }); }));
    sim.clear();

    constexpr int keyedPackets = 30; // one whole register round after the change-over
    for (int k = 0; k < keyedPackets; ++k) step();
    const auto down = sim.txSamples();
    ASSERT_EQ(down.size(), std::size_t{keyedPackets} * 126);
    for (const auto& w : sim.words()) ASSERT_TRUE(w.mox()) << w.packet;

    // The tune carrier whatever the mode writes, at the tune drive.
    const float carrier = wireI(0.99 * c.scale);
    const auto keyedWords = sim.words();
    const auto nine = std::find_if(keyedWords.begin(), keyedWords.end(),
                                   [](const simControlWord& x) { return x.address() == 9; });
    ASSERT_NE(nine, keyedWords.end());
    EXPECT_EQ(nine->c[1], c.driveByte);
    const std::size_t lead = txRamps::keyDownLead;
    for (std::size_t k = 0; k < lead; ++k) ASSERT_EQ(down[k], std::complex<float>()) << k;
    for (std::size_t k = lead; k <= lead + txRamps::rampLength; ++k) {
        const float gain = txRamps::riseGain(static_cast<std::int32_t>(lead + txRamps::rampLength - k));
        ASSERT_NEAR(down[k].real(), carrier * gain, 2.0 / 32767) << k;
        ASSERT_EQ(down[k].imag(), 0.0f) << k;
    }
    for (std::size_t k = lead + txRamps::rampLength + 1; k < down.size(); ++k)
        ASSERT_EQ(down[k], std::complex<float>(carrier, 0.0f)) << k;
    std::printf("tune drive %d: carrier word %.0f of 32767 from sample %zu\n", c.tuneDrive, carrier * 32767.0,
                lead + txRamps::rampLength + 1);

    sim.clear();
    key(v, false);
    int moxPackets = 0;
    for (int k = 0; k < 20; ++k) {
        step();
        const auto w = sim.words();
        ASSERT_EQ(w.size(), 2u * (k + 1));
        if (!w.back().mox()) break;
        ASSERT_TRUE(w[w.size() - 2].mox());
        ++moxPackets;
    }
    // The tail (512, all falling) and about 504 silent samples: the ninth
    // block ends past both, and the next packet goes out receiving.
    EXPECT_EQ(moxPackets, 9);
    const auto up = sim.txSamples();
    ASSERT_GE(up.size(), 9u * 126);
    EXPECT_NEAR(up[0].real(), carrier, 2.0 / 32767);
    for (std::size_t k = 1; k < txRamps::rampLength; ++k) ASSERT_LE(std::abs(up[k]), std::abs(up[k - 1])) << k;
    for (std::size_t k = txRamps::rampLength; k < up.size(); ++k) ASSERT_EQ(up[k], std::complex<float>()) << k;
    EXPECT_FALSE(onStrand([&] { return radio->ptt.get(); }));
    EXPECT_EQ(sim.faults(), 0);
}

// Hermes: the drive byte is the level and the samples keep full scale; Hermes-Lite
// 2: level 247 is step 14 with three 0.1 dB steps taken off digitally.
INSTANTIATE_TEST_SUITE_P(Drives, TuneKeyed,
                         ::testing::Values(tuneCase{false, 200, 1.0, 200},
                                           tuneCase{true, 247, std::pow(10.0, -0.3 / 20.0), 0xE0}),
                         [](const ::testing::TestParamInfo<tuneCase>& i) {
                             return std::string(i.param.hermesLite2 ? "HermesLite2" : "Hermes") + "Drive" +
                                    std::to_string(i.param.tuneDrive);
                         });

// Frequency of a complex tone from its mean phase step, signed.
double complexFrequency(const std::vector<complexf>& z, std::size_t from, double rate)
{
    std::complex<double> sum;
    for (std::size_t k = from + 1; k < z.size(); ++k)
        sum += std::complex<double>(z[k]) * std::conj(std::complex<double>(z[k - 1]));
    return std::arg(sum) * rate / (2.0 * std::numbers::pi);
}

struct loopCase {
    std::int64_t vfo;
    std::int32_t rate;
    std::int64_t elsewhere = 0; // a third transceiver's vfo, that takes a receiver of its own
};

void PrintTo(const loopCase& c, std::ostream* os)
{
    *os << c.vfo << " Hz at " << c.rate << " Hz" << (c.elsewhere != 0 ? ", two receivers" : "");
}

struct LoopBack : Transmit, ::testing::WithParamInterface<loopCase> {
    static inline std::mutex heardLock;
    static inline std::vector<complexf>* heard = nullptr;
    static void onBlock(arrayHandle* h)
    {
        const buff<complexf> b = arrayBuff<complexf>(h);
        std::lock_guard guard(heardLock);
        if (heard) heard->insert(heard->end(), b.begin(), b.end());
        delete h;
    }
    std::vector<complexf> iq;
    ~LoopBack() override
    {
        std::lock_guard guard(heardLock);
        heard = nullptr;
    }
    std::size_t heardSoFar()
    {
        std::lock_guard guard(heardLock);
        return iq.size();
    }
};

// Paced, as a board runs. The transmitting transceiver sends a tone 1 kHz above
// its vfo at half scale; a second one, 500 Hz below, hears it at +1.5 kHz (its
// sign tells upper from lower sideband) and at half scale: the loop-back comes
// back at the receivers' full scale for a full-scale transmission, and keyed
// the radio scales what it receives by txGain (0 dB). In the second Nyquist
// zone the transmit and receive paths both mirror. Faster rates and a second
// receiver thin out the control packets (one per four IQ datagrams at 192 kHz),
// which must still keep the board's transmit buffer fed.
TEST_P(LoopBack, AReceivingTransceiverHearsTheTransmittedToneAtItsFrequencyAndLevel)
{
    const loopCase c = GetParam();
    radio->rxGain.requestSet(0);
    radio->SampleRate.requestSet(c.rate);
    const auto tx = keyedWith(std::make_shared<ToneMode>(std::make_shared<syncTask>(&pool), 1000.0, 0.5, false), c.vfo);
    const auto rx = onStrand([this, c] {
        radio->addVtrx(c.vfo - 500, 0, 0);
        return radio->vtrxs().back();
    });
    ASSERT_NE(rx, tx);
    if (c.elsewhere != 0) {
        radio->maxHwReceivers.requestSet(2);
        onStrand([this, c] { radio->addVtrx(c.elsewhere, 0, 0); });
    }
    onStrandOf(*rx, [this, rx] {
        auto mode = std::make_shared<proxyModDemod>(std::make_shared<syncTask>(&pool));
        mode->rxChunk.bind(&onBlock);
        rx->setModulation(std::move(mode));
        rx->start();
    });
    start();
    ASSERT_TRUE(eventually([&] { return radio->iqDatagrams() > 100; }));
    key(tx, true);
    ASSERT_TRUE(eventually([&] { return onStrand([&] { return radio->ptt.get(); }); }));
    // The receive chain's filters settle on what came before the key.
    {
        std::lock_guard guard(heardLock);
        heard = &iq;
    }
    ASSERT_TRUE(eventually([&] { return heardSoFar() >= 48000; }, std::chrono::seconds(30)));
    {
        std::lock_guard guard(heardLock);
        heard = nullptr;
    }
    key(tx, false);
    EXPECT_TRUE(eventually([&] { return !onStrand([&] { return radio->ptt.get(); }); }));
    // Unkeyed, the board's buffer is dropped and the receivers hear nothing.
    std::vector<complexf> after;
    {
        std::lock_guard guard(heardLock);
        heard = &after;
    }
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(heardLock);
        return after.size() >= 24000;
    }));
    {
        std::lock_guard guard(heardLock);
        heard = nullptr;
    }
    float unkeyed = 0.0f;
    for (std::size_t k = after.size() / 2; k < after.size(); ++k) unkeyed = std::max(unkeyed, std::abs(after[k]));
    EXPECT_LT(unkeyed, 1e-4f);

    const std::size_t from = iq.size() / 2;
    const double hz = complexFrequency(iq, from, 48000);
    float level = 0.0f;
    float least = 1e9f;
    for (std::size_t k = from; k < iq.size(); ++k) {
        level = std::max(level, std::abs(iq[k]));
        least = std::min(least, std::abs(iq[k]));
    }
    EXPECT_NEAR(hz, 1500.0, 1.0);
    EXPECT_NEAR(level, 0.5, 0.01);
    // A steady tone: no gap from a transmit buffer running dry.
    EXPECT_NEAR(least, 0.5, 0.01);
    std::printf("%lld Hz at %d: heard %.3f Hz, |z| %.5f..%.5f over %zu samples, unkeyed %.2g\n",
                static_cast<long long>(c.vfo), c.rate, hz, least, level, iq.size() - from, unkeyed);
    EXPECT_EQ(radio->ep6SeqErrors.get(), 0);
    EXPECT_EQ(sim.faults(), 0);
    if (c.elsewhere != 0) {
        EXPECT_EQ(onStrand([this] { return radio->receivers.size(); }), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LoopBack,
                         ::testing::Values(loopCase{14074000, 48000}, loopCase{50313000, 48000},
                                           loopCase{14074000, 96000}, loopCase{14074000, 192000},
                                           loopCase{14074000, 384000}, loopCase{14074000, 48000, 7074000},
                                           loopCase{14074000, 384000, 7074000}),
                         [](const ::testing::TestParamInfo<loopCase>& i) {
                             return "At" + std::to_string(i.param.vfo) + "Hz" + std::to_string(i.param.rate) + "Sps" +
                                    (i.param.elsewhere != 0 ? "TwoReceivers" : "");
                         });

} // namespace
} // namespace vc::test
