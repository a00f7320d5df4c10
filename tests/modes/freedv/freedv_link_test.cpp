// FreeDV against the real codec2: what our transmitter sends, the library's own
// receiver decodes, and what the library (or ours) sends, our receiver decodes,
// test frames counting the bit errors.
#include <gtest/gtest.h>

#include <cstdio>

#include "freedv_link_harness.h"
#include "platform/sanitizers.h"

namespace vc {
namespace {

using namespace vc::test;

struct linkCase {
    int mode;
    const char* name;
    bool countsBits; // sync only for the modes whose test frames the library does not count
};

const linkCase linkCases[] = {
    {0, "1600", true},  {6, "700C", true},   {7, "700D", true},   {13, "700E", true},  {8, "2020", true},
    {16, "2020B", true}, {5, "800XA", false}, {3, "2400A", false}, {4, "2400B", false},
};

class FreeDVLink : public ::testing::TestWithParam<linkCase> {};

TEST_P(FreeDVLink, OursToLibraryAndToOursAt15dB)
{
    const linkCase c = GetParam();
    ASSERT_TRUE(testFreeDVApi().loaded());
#if defined(VC_ADDRESS_SANITIZER)
    // codec2 1.0.5 encodes 800XA speech one byte past its own 7-byte frame buffer
    // (codec2_encode_700c from freedv_tx, in the library's own loop as in ours).
    if (c.mode == FREEDV_MODE_800XA) GTEST_SKIP() << "codec2's 800XA transmit overflows its own buffer";
#endif
    ParkedEngine engine;
    auto tx = makeFreeDV(engine, c.mode);
    auto rx = makeFreeDV(engine, c.mode);
    ASSERT_EQ(tx->openModem(), c.mode);
    ASSERT_EQ(rx->openModem(), c.mode);
    struct freedv* rxModem = openedModems().back();

    cvec x = ourTransmission(*tx, c.mode, 8.0);
    addNoise(x, meanPower(x), 15.0, 48000, 7);
    libraryReceiver library(c.mode);
    const receiveCount byLibrary = library.run(x, libraryScale(x));
    const receiveCount byOurs = ourReception(*rx, rxModem, c.mode, x);
    std::printf("%s ours->library sync %.3f s ber %g (%d bits); ours->ours sync %.3f s ber %g (%d bits)\n", c.name,
                byLibrary.syncSeconds, byLibrary.ber(), byLibrary.bits, byOurs.syncSeconds, byOurs.ber(), byOurs.bits);
    EXPECT_GE(byLibrary.syncSeconds, 0.0);
    EXPECT_LE(byLibrary.syncSeconds, 1.0);
    EXPECT_GE(byOurs.syncSeconds, 0.0);
    EXPECT_LE(byOurs.syncSeconds, 1.0);
    if (c.countsBits) {
        EXPECT_LE(byLibrary.ber(), 1e-3);
        EXPECT_LE(byOurs.ber(), 1e-3);
    }
}

TEST_P(FreeDVLink, At10dBNoWorseThanTheLibrarysOwnLoopAt9dB)
{
    const linkCase c = GetParam();
    if (!c.countsBits) GTEST_SKIP() << c.name << ": the library counts no test-frame bits";
    cvec own = libraryTransmit(c.mode, 8.0);
    addNoise(own, meanPower(own), 9.0, 48000 / decimationOf(c.mode), 11);
    const receiveCount libraryLoop = libraryReceiveAtModemRate(c.mode, own);

    ParkedEngine engine;
    auto tx = makeFreeDV(engine, c.mode);
    auto rx = makeFreeDV(engine, c.mode);
    struct freedv* rxModem = openedModems().back();
    cvec x = ourTransmission(*tx, c.mode, 8.0);
    addNoise(x, meanPower(x), 10.0, 48000, 11);
    libraryReceiver library(c.mode);
    const receiveCount byLibrary = library.run(x, libraryScale(x));
    const receiveCount byOurs = ourReception(*rx, rxModem, c.mode, x);
    std::printf("%s library loop 9 dB ber %g (%d bits); 10 dB ours->library %g, ours->ours %g\n", c.name,
                libraryLoop.ber(), libraryLoop.bits, byLibrary.ber(), byOurs.ber());
    ASSERT_GT(libraryLoop.bits, 0);
    EXPECT_LE(byLibrary.ber(), libraryLoop.ber());
    EXPECT_LE(byOurs.ber(), libraryLoop.ber());
}

INSTANTIATE_TEST_SUITE_P(Modes, FreeDVLink, ::testing::ValuesIn(linkCases),
                         [](const auto& info) { return std::string("m") + info.param.name; });

} // namespace
} // namespace vc

namespace vc {
namespace {

using namespace vc::test;

// 2400A's modem frame (2000 samples at 48 kHz) spans 320 speech samples: one
// speech sample every 6.25 output samples. Stepping by the speech rate's 6
// instead drops 80 modem samples a frame (the library's receiver loses sync)
// and plays 8000 speech samples a second of 7680 decoded (the ring's reader
// overtakes its writer after 25.6 s).
TEST(FreeDV2400A, OneMinuteKeepsTheLibrarysSyncAndOurRingHalfFull)
{
    ParkedEngine engine;
    auto tx = makeFreeDV(engine, 3);
    auto rx = makeFreeDV(engine, 3, plainFreeDVApi());
    cvec x = ourTransmission(*tx, 3, 60.0);
    addNoise(x, meanPower(x), 15.0, 48000, 5);

    libraryReceiver library(3);
    const receiveCount byLibrary = library.run(x, libraryScale(x));
    EXPECT_TRUE(byLibrary.syncAtEnd);

    std::uint32_t least = 16384, most = 0;
    buff<complexf> in(512);
    for (std::size_t at = 0; at + 512 <= x.size(); at += 512) {
        for (std::uint32_t i = 0; i < 512; ++i) in[i] = x[at + i];
        rx->demodulate(in);
        least = std::min(least, rx->ringAhead());
        most = std::max(most, rx->ringAhead());
    }
    std::printf("2400A 60 s: library sync at end %d, ring ahead %u..%u\n", byLibrary.syncAtEnd, least, most);
    EXPECT_GE(least, 8192u - 2048u);
    EXPECT_LE(most, 8192u + 2048u);
}

} // namespace
} // namespace vc
