// The signal generator, raw IQ, the FSK placeholder and the client mode.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/radio/radio_harness.h"
#include "dsp/buffer/array_handle.h"
#include "modes/client/client_mod_demod.h"
#include "modes/fsk/fsk_mod_demod.h"
#include "modes/mode_signals.h"
#include "modes/rawiq/raw_iq_mod_demod.h"
#include "modes/siggen/sig_gen_mod_demod.h"

// Live heap blocks of an array handle's size: the client mode's handles, among
// whatever else happens to have that size, counted from a warmed-up state.
std::atomic<long> liveHandleSized{0};

namespace vc {
namespace {

using test::dB;

std::vector<complexf> generate(sigGenModDemod& mode, int blocks, std::uint32_t size = 512)
{
    std::vector<complexf> out;
    for (int b = 0; b < blocks; ++b) {
        buff<complexf> o(size);
        mode.modulate(buff<complexf>(size, complexf(0.7f, 0.7f)), o);
        out.insert(out.end(), o.begin(), o.end());
    }
    return out;
}

TEST(SigGen, CarrierAloneIsConstant)
{
    auto mode = std::make_shared<sigGenModDemod>(nullptr);
    mode->ampl1.set(0.3, false);
    for (const complexf& z : generate(*mode, 3)) ASSERT_EQ(z, complexf(0.3f, 0.0f));
}

// A unit tone at +-1000 Hz: the other side 100 dB down, and the phase steps by
// exactly 2 pi 1000 / 48000 at every sample, block edges and odd blocks included.
TEST(SigGen, ToneOnEitherSideWithoutPhaseSteps)
{
    for (const double f : {1000.0, -1000.0}) {
        SCOPED_TRACE(f);
        auto mode = std::make_shared<sigGenModDemod>(nullptr);
        mode->ampl1.set(0.0, false);
        mode->ampl2.set(1.0, false);
        mode->freq2.set(f, false);
        auto iq = generate(*mode, 20);
        const auto odd = generate(*mode, 30, 77);
        iq.insert(iq.end(), odd.begin(), odd.end());
        EXPECT_NEAR(test::toneAmplitude(iq, f, 0, 8192), 1.0, 1e-5);
        EXPECT_LE(dB(test::toneAmplitude(iq, -f, 0, 8192)), -100.0);
        const double step = f * 2.0 * 3.1415927 / 48000.0;
        for (std::size_t n = 1; n < iq.size(); ++n) {
            ASSERT_NEAR(std::abs(iq[n]), 1.0f, 1e-6f) << n;
            const double d = std::arg(std::complex<double>(iq[n]) * std::conj(std::complex<double>(iq[n - 1])));
            ASSERT_NEAR(d, step, 1e-5) << n;
        }
    }
}

// Long runs below the carrier keep the phase within a turn (an unbounded phase
// loses the tone's precision), and non-finite values are the defaults.
TEST(SigGen, PhaseWrapsBothWaysAndNonFiniteValuesAreDefaults)
{
    auto down = std::make_shared<sigGenModDemod>(nullptr);
    down->ampl1.set(0.0, false);
    down->ampl2.set(1.0, false);
    down->freq2.set(-12000.0, false);
    generate(*down, 4000);
    const auto late = generate(*down, 2);
    for (std::size_t n = 1; n < late.size(); ++n) {
        const double d = std::arg(std::complex<double>(late[n]) * std::conj(std::complex<double>(late[n - 1])));
        ASSERT_NEAR(d, -12000.0 * 2.0 * 3.1415927 / 48000.0, 1e-5) << n;
    }

    auto odd = std::make_shared<sigGenModDemod>(nullptr);
    odd->ampl1.set(std::numeric_limits<double>::quiet_NaN(), false);
    odd->ampl2.set(std::numeric_limits<double>::infinity(), false);
    odd->freq2.set(std::numeric_limits<double>::quiet_NaN(), false);
    auto reference = std::make_shared<sigGenModDemod>(nullptr);
    EXPECT_EQ(generate(*odd, 2), generate(*reference, 2));
}

TEST(SigGen, ReceiveIsTheRealPart)
{
    auto mode = std::make_shared<sigGenModDemod>(nullptr);
    buff<complexf> iq(5);
    for (std::uint32_t i = 0; i < 5; ++i) iq[i] = complexf(float(i), -1.0f);
    const buff<float> audio = mode->demodulate(iq);
    ASSERT_EQ(audio.size(), 5u);
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(audio[i], float(i));
}

TEST(RawIQ, NoAudioNoTransmitNoTransmitFilter)
{
    auto mode = std::make_shared<RawIQModDemod>(nullptr);
    EXPECT_TRUE(mode->demodulate(buff<complexf>(512, complexf(1.0f, 1.0f))).empty());
    buff<complexf> out(512, complexf(2.0f, 3.0f));
    mode->modulate(buff<complexf>(512, complexf(0.5f, 0.5f)), out);
    EXPECT_EQ(out[511], complexf(2.0f, 3.0f));
    EXPECT_FALSE(mode->useTxFilter);
    EXPECT_TRUE(mode->transmits);
}

TEST(Fsk, PropertiesOnlyAndSilentReceive)
{
    auto mode = std::make_shared<fskModDemod>(nullptr);
    EXPECT_EQ(mode->f0.get(), 1500);
    EXPECT_EQ(mode->f1.get(), 1800);
    EXPECT_EQ(mode->baud.get(), 300);
    // The pool hands back used storage: the block must be written, not left as found.
    { buff<float> dirty(512, 123.0f); }
    const buff<float> audio = mode->demodulate(buff<complexf>(512, complexf(1.0f, 1.0f)));
    ASSERT_EQ(audio.size(), 512u);
    for (float v : audio) ASSERT_EQ(v, 0.0f);
}

struct Received {
    std::vector<int> sequence;
    std::vector<arrayHandle*> handles;
};
Received received;
void onChunk(arrayHandle* h, int sequence)
{
    received.sequence.push_back(sequence);
    received.handles.push_back(h);
}

struct Client : ::testing::Test {
    test::ParkedEngine engine;
    std::shared_ptr<clientModDemod> mode = std::make_shared<clientModDemod>(engine.global);
    void SetUp() override { received = {}; }
    void TearDown() override
    {
        for (arrayHandle* h : received.handles) delete h;
    }

    buff<complexf> block(float v)
    {
        buff<complexf> b(512);
        for (std::uint32_t i = 0; i < 512; ++i) b[i] = complexf(v + float(i), -v);
        return b;
    }
};

// Blocks numbered from 0, each its own copy, audio the real part.
TEST_F(Client, EveryBlockReachesTheFrontEndAsItsOwnCopy)
{
    mode->rxChunk.bind(&onChunk);
    constexpr int blocks = 5;
    for (int n = 0; n < blocks; ++n) {
        buff<complexf> iq = block(float(n * 1000));
        const buff<float> audio = mode->demodulate(iq);
        ASSERT_EQ(audio.size(), 512u);
        EXPECT_EQ(audio[7], float(n * 1000 + 7));
        iq.fill(complexf(-1.0f, -1.0f)); // the block's storage goes on to other uses
    }
    engine.updates();
    ASSERT_EQ(received.sequence.size(), std::size_t(blocks));
    for (int n = 0; n < blocks; ++n) {
        EXPECT_EQ(received.sequence[n], n);
        const buff<complexf> copy = arrayBuff<complexf>(received.handles[n]);
        ASSERT_EQ(copy.size(), 512u);
        EXPECT_EQ(copy[3], complexf(float(n * 1000 + 3), -float(n * 1000)));
    }
    EXPECT_NE(received.handles[0]->data, received.handles[1]->data);
}

// A notice that runs with nothing bound frees its copy; the callback is read
// when the notice runs, not when the block arrived.
TEST_F(Client, UnboundNoticesFreeTheirCopies)
{
    mode->demodulate(block(1.0f));
    engine.updates();
    const long before = liveHandleSized.load();
    for (int n = 0; n < 3; ++n) mode->demodulate(block(1.0f));
    EXPECT_EQ(liveHandleSized.load(), before + 3) << "each block holds one handle until its notice runs";
    engine.updates();
    EXPECT_EQ(liveHandleSized.load(), before);
    EXPECT_TRUE(received.sequence.empty());

    mode->demodulate(block(2.0f));
    mode->rxChunk.bind(&onChunk);
    engine.updates();
    ASSERT_EQ(received.sequence, std::vector<int>{4});
    EXPECT_EQ(liveHandleSized.load(), before + 1) << "the front end's now";
}

// The front end's handle may go while a transceiver holds the mode: it runs on.
TEST_F(Client, ReleasedByTheFrontEndItRunsOn)
{
    mode->rxChunk.bind(&onChunk);
    std::shared_ptr<modDemod> held = mode;
    mode.reset();
    held->demodulate(block(0.0f));
    held->demodulate(block(0.0f));
    engine.updates();
    EXPECT_EQ(received.sequence, (std::vector<int>{0, 1}));
}

} // namespace
} // namespace vc

void* operator new(std::size_t n)
{
    if (n == sizeof(vc::arrayHandle)) ++liveHandleSized;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t n) noexcept
{
    if (p != nullptr && n == sizeof(vc::arrayHandle)) --liveHandleSized;
    std::free(p);
}
