// The radio against the simulated board over real UDP: what goes on the wire,
// byte for byte, and what comes back of what the board sends.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/audio/audio_ring.h"
#include "core/audio/cw_sidetone.h"
#include "hpsdr_fixture.h"
#include "support/log_capture.h"

namespace vc::test {
namespace {

using Wire = HpsdrFixture;

// The 64-byte command datagram: two sync bytes, type 0x04, the state byte, then zeros. Tests
// compare whole datagrams with it, so a stray byte in the padding fails too.
std::vector<std::uint8_t> command(std::uint8_t state)
{
    std::vector<std::uint8_t> c(64, 0);
    c[0] = 0xEF;
    c[1] = 0xFE;
    c[2] = 0x04;
    c[3] = state;
    return c;
}

// With the board in step mode the counts are exact: ten priming packets and a start command make
// 11 datagrams, and a stop and a second start bring the total to 11 + 1 + 11 = 23.
TEST_F(Wire, StartPrimesTenPacketsThenStartsAndStopSendsTheStopCommand)
{
    sim.setStepMode(true);
    start();
    ASSERT_TRUE(eventually([&] { return sim.commands() == 1; }));
    const auto d = sim.datagrams();
    ASSERT_EQ(d.size(), 11u);
    // Addresses in the first and second frame of each packet. The round starts over after the
    // fifth packet instead of running on to address 10.
    const int pairs[10][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}};
    for (std::uint32_t k = 0; k < 10; ++k) {
        ASSERT_EQ(d[k].size(), 1032u);
        const std::uint8_t head[8] = {0xEF, 0xFE, 0x01, 0x02, 0, 0, 0, static_cast<std::uint8_t>(k)};
        EXPECT_EQ(std::memcmp(d[k].data(), head, 8), 0) << k;
        for (std::size_t at : {8u, 520u}) EXPECT_TRUE(d[k][at] == 0x7F && d[k][at + 1] == 0x7F && d[k][at + 2] == 0x7F);
        // Frames start at 8 and 520 with three sync bytes, so the first control byte is at 11 and
        // 523. The shift drops its lowest bit, MOX, and leaves the address.
        EXPECT_EQ(d[k][11] >> 1, pairs[k][0]) << k;
        EXPECT_EQ(d[k][523] >> 1, pairs[k][1]) << k;
    }
    EXPECT_EQ(d[10], command(0x03));
    onStrand([this] { radio->stop(); });
    ASSERT_TRUE(eventually([&] { return sim.commands() == 2; }));
    EXPECT_EQ(sim.datagrams().back(), command(0x00));

    // A second start primes again without reconnecting or new defaults.
    radio->DisableWatchdog.requestSet(true);
    const auto rows = radio->J16Set.size();
    start();
    ASSERT_TRUE(eventually([&] { return sim.commands() == 3; }));
    // DisableWatchdog sets the top bit of the state byte: 0x03 becomes 0x83.
    EXPECT_EQ(sim.datagrams().back(), command(0x83));
    EXPECT_EQ(sim.datagrams().size(), 11u + 1u + 11u);
    EXPECT_EQ(radio->J16Set.size(), rows);
    EXPECT_EQ(sim.faults(), 0);
}

// One full round of the 46 addresses, paced by IQ datagrams from the board.
struct roundCase {
    const char* name;
    std::function<void(HpsdrRadio&)> setUp;
    int address;
    // The control bytes as sent. The first is the address shifted left by one, so address 10 reads
    // 0x14.
    std::uint8_t expected[5];
};

TEST_F(Wire, ARegisterRoundCarriesEachAddressByteForByte)
{
    sim.setStepMode(true);
    start();
    ASSERT_TRUE(eventually([&] { return sim.commands() == 1; }));
    // Frequencies are big-endian in the last four bytes: 14074000 is 0x00D6C090. 40000000 lies
    // above half the 73728000 Hz clock, so it goes out as 73728000 - 40000000 = 33728000, or
    // 0x0202A600. The gain byte is 0x20 plus the attenuator: 27 at rxGain 24 gives 0x3B, 19 at
    // rxGain 0 gives 0x33.
    const roundCase cases[] = {
        {"address 0, 48 kHz, one receiver", [](HpsdrRadio&) {}, 0, {0x00, 0x00, 0x00, 0x00, 0x04}},
        {"address 2, 14074000 Hz", [](HpsdrRadio& r) { r.receivers[0].frequency.store(14074000); }, 2, {0x04, 0x00, 0xD6, 0xC0, 0x90}},
        {"address 2, 40000000 Hz folds", [](HpsdrRadio& r) { r.receivers[0].frequency.store(40000000); }, 2, {0x04, 0x02, 0x02, 0xA6, 0x00}},
        {"address 2, negative frequency folds 0", [](HpsdrRadio& r) { r.receivers[0].frequency.store(-5); }, 2, {0x04, 0, 0, 0, 0}},
        {"address 10, rxGain 24", [](HpsdrRadio&) {}, 10, {0x14, 0x00, 0x00, 0x00, 0x3B}},
        {"address 10, rxGain 0", [](HpsdrRadio& r) { r.rxGain.requestSet(0); }, 10, {0x14, 0x00, 0x00, 0x00, 0x33}},
        {"address 0 dither at rxGain 0", [](HpsdrRadio& r) { r.rxGain.requestSet(0); }, 0, {0x00, 0x00, 0x00, 0x08, 0x04}},
        {"address 16, cw hang 120 ms", [](HpsdrRadio&) {}, 16, {0x20, 0x1E, 0x00, 0x00, 0x00}},
        {"address 23, latency and hang", [](HpsdrRadio&) {}, 23, {0x2E, 0x00, 0x00, 0x16, 0x0A}},
        {"address 9, TypeID 0 ignores enablePA", [](HpsdrRadio& r) { r.enablePA.requestSet(true); }, 9, {0x12, 0, 0, 0, 0}},
        {"address 9, TypeID 6 enablePA", [](HpsdrRadio& r) { r.enablePA.requestSet(true); r.TypeID.requestSet(6); }, 9, {0x12, 0, 0x08, 0, 0}},
        {"address 1, tx frequency 14095600", [](HpsdrRadio&) {}, 1, {0x02, 0x00, 0xD7, 0x14, 0xF0}},
        {"address 2 with clockFrequency 0 keeps the last clock",
         [](HpsdrRadio& r) { r.receivers[0].frequency.store(40000000); r.clockFrequency.requestSet(0); }, 2, {0x04, 0x02, 0x02, 0xA6, 0x00}},
        {"a rate other than the four is refused", [](HpsdrRadio& r) { r.SampleRate.requestSet(44100); }, 0, {0x00, 0x00, 0x00, 0x00, 0x04}},
        {"address 0, 384 kHz, four receivers",
         [](HpsdrRadio& r) {
             // Three receivers added to the first make four, sent as (4 - 1) << 3 on top of 0x04:
             // 0x1C. This case must stay last: the reset after each case does not remove the added
             // receivers, and the other address 0 cases expect one.
             r.maxHwReceivers.requestSet(8);
             r.stopToAddReceiver.requestSet(false);
             r.SampleRate.requestSet(384000);
             for (int k = 0; k < 3; ++k) r.addReceiver(7000000);
         },
         0, {0x00, 0x03, 0x00, 0x00, 0x1C}},
    };
    for (const roundCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only packets built after the set-up count: earlier ones may still be on their way.
        const std::uint32_t from = onStrand([&] {
            c.setUp(*radio);
            return radio->ep2Sequence();
        });
        // 24 packets make a whole round; how many datagrams that takes depends on the rate.
        // Small batches: a burst beyond the socket's buffer would be lost on the loop-back.
        std::vector<simControlWord> round;
        // Two words to a packet make 48 words in 24 packets, enough for all 46 addresses. At 48
        // kHz that takes 24 datagrams; at 384 kHz with one receiver, eight per packet make it 192,
        // and with four receivers each datagram holds fewer samples still. The limit of 2000
        // datagrams leaves room for that.
        for (int batch = 0; batch < 100 && round.size() < 48; ++batch) {
            const std::uint64_t before = radio->iqDatagrams();
            sim.sendIq(20);
            ASSERT_TRUE(eventually([&] { return radio->iqDatagrams() >= before + 20; }));
            // The datagram counter may move before the strand has handled what arrived. An empty
            // strand call waits behind the work already queued there.
            onStrand([] {});
            round = wordsFrom(from);
        }
        ASSERT_GE(round.size(), 48u);
        // Address 45 gives a first byte of at most 0x5B, so a word with the top bit set is outside
        // the round and must not match.
        const auto found = std::find_if(round.begin(), round.end(), [&](const simControlWord& w) {
            return w.address() == c.address && w.c[0] < 0x80;
        });
        ASSERT_NE(found, round.end());
        EXPECT_EQ(std::vector<std::uint8_t>(found->c, found->c + 5), std::vector<std::uint8_t>(c.expected, c.expected + 5));
        // The round robin visits 0..45 in order, wrapping after 45.
        for (std::size_t k = 1; k < round.size(); ++k)
            if (round[k].c[0] < 0x80 && round[k - 1].c[0] < 0x80) {
                EXPECT_EQ(round[k].address(), (round[k - 1].address() + 1) % 46) << k;
            }
        // Restores the values that cases with an empty set-up rely on, such as rxGain 24 and 48
        // kHz, since one radio serves the whole table.
        onStrand([&] {
            radio->rxGain.requestSet(24);
            radio->enablePA.requestSet(false);
            radio->TypeID.requestSet(0);
            radio->clockFrequency.requestSet(73728000);
            radio->receivers[0].frequency.store(14095600);
            radio->SampleRate.requestSet(48000);
        });
    }
    EXPECT_EQ(sim.faults(), 0);
}

TEST_F(Wire, IqDatagramsPaceControlPacketsAndGapsCountAsSequenceErrors)
{
    sim.setStepMode(true);
    start();
    ASSERT_TRUE(eventually([&] { return sim.commands() == 1; }));
    sim.clear();
    sim.sendIq(40);
    ASSERT_TRUE(eventually([&] { return sim.datagrams().size() == 40; }));
    EXPECT_EQ(radio->ep6SeqErrors.get(), 0);
    // A gap counts once however many numbers it skips: three missing, then one missing, make two
    // errors and not four.
    sim.skipSequence(3);
    sim.sendIq(1);
    sim.skipSequence(1);
    sim.sendIq(1);
    ASSERT_TRUE(eventually([&] { return sim.datagrams().size() == 42; }));
    ASSERT_TRUE(eventually([&] { return radio->ep6SeqErrors.get() == 2; }));

    // At 192 kHz one packet is due for every fourth datagram.
    onStrand([this] { radio->SampleRate.requestSet(192000); });
    sim.clear();
    const std::uint64_t before = radio->iqDatagrams();
    sim.sendIq(40);
    ASSERT_TRUE(eventually([&] { return radio->iqDatagrams() == before + 40; }));
    ASSERT_TRUE(eventually([&] { return sim.datagrams().size() >= 10u; }));
    // Ten packets having arrived does not rule out an eleventh, so a surplus one gets time to show
    // up before the exact count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sim.datagrams().size(), 10u);
    EXPECT_EQ(sim.faults(), 0);
}

TEST_F(Wire, ShortAndForeignDatagramsAreDroppedAndTheShortOnesLogged)
{
    LogCapture log;
    sim.setStepMode(true);
    start();
    ASSERT_TRUE(eventually([&] { return sim.commands() == 1; }));
    sim.clear();
    std::vector<std::uint8_t> shortOne(1031, 0);
    shortOne[2] = 1;
    shortOne[3] = 6;
    // Full length but of type 2, so it is dropped without counting as short.
    std::vector<std::uint8_t> other(1032, 0);
    other[2] = 1;
    other[3] = 2;
    sim.sendRaw(shortOne);
    sim.sendRaw({0xEF});
    sim.sendRaw(other);
    sim.sendIq(1);
    // The three dropped datagrams make no control packet due; the single reply belongs to the IQ
    // datagram sent after them.
    ASSERT_TRUE(eventually([&] { return sim.datagrams().size() == 1; }));
    ASSERT_TRUE(eventually([&] { return radio->shortDatagrams() == 2; }));
    EXPECT_EQ(log.count("HpsdrRadio: datagram of 1031 bytes dropped, 1 short so far"), 1);
    EXPECT_EQ(radio->ep6SeqErrors.get(), 0);
}

// adcOvl has to follow the bit both ways: a flag that stayed set after the first overload would
// fail the second wait.
TEST_F(Wire, TheBoardsPttAndOverloadBitsArePublished)
{
    sim.setStepMode(true);
    start();
    ASSERT_TRUE(eventually([&] { return sim.commands() == 1; }));
    sim.setOverload(true);
    sim.sendIq(2);
    ASSERT_TRUE(eventually([&] { return radio->adcOvl.get(); }));
    sim.setOverload(false);
    sim.sendIq(2);
    ASSERT_TRUE(eventually([&] { return !radio->adcOvl.get(); }));
}

// The board's key input keys the transmitting transceiver's sidetone.
TEST_F(Wire, TheBoardsKeyInputSoundsTheTransmittingTransceiversSidetone)
{
    sim.setStepMode(true);
    start();
    ASSERT_TRUE(eventually([&] { return sim.commands() == 1; }));
    const auto v = onStrand([&] { return radio->txVtrx(); });
    ASSERT_NE(v, nullptr);
    cwSidetone& tone = v->outputStream().ring()->sidetone();
    tone.setLevel(0.5f);
    // Renders the next 2048 samples and returns their peak. Each call moves the tone on, so it has
    // an effect even where the result is dropped.
    const auto loudest = [&tone] {
        std::vector<float> out(2048, 0.0f);
        tone.render(out.data(), static_cast<int>(out.size()), 1, false);
        float p = 0.0f;
        for (float x : out) p = std::max(p, std::abs(x));
        return p;
    };
    EXPECT_EQ(loudest(), 0.0f);
    sim.setKey(true);
    auto before = radio->iqDatagrams();
    sim.sendIq(1);
    ASSERT_TRUE(eventually([&] { return radio->iqDatagrams() == before + 1; }));
    onStrand([] {});
    EXPECT_NEAR(loudest(), 0.5f, 0.01f);
    sim.setKey(false);
    before = radio->iqDatagrams();
    sim.sendIq(1);
    ASSERT_TRUE(eventually([&] { return radio->iqDatagrams() == before + 1; }));
    onStrand([] {});
    loudest(); // the key-up edge
    // The render before this one used up the falling edge, so this block must be exactly zero, not
    // merely quiet.
    EXPECT_EQ(loudest(), 0.0f);
}

TEST_F(Wire, AnAddressThatDoesNotParseLeavesTheRadioUnconnectedAndTheNextStartConnects)
{
    LogCapture log;
    radio->ipAddress.requestSet("not an address");
    onStrand([this] { radio->start(); });
    EXPECT_FALSE(onStrand([this] { return radio->connected(); }));
    EXPECT_EQ(sim.datagrams().size(), 0u);
    // A failed start must not block a later one: the same radio gets a usable address and has to
    // connect.
    radio->ipAddress.requestSet(sim.address());
    sim.setStepMode(true);
    start();
    ASSERT_TRUE(eventually([&] { return sim.commands() == 1; }));
    EXPECT_TRUE(onStrand([this] { return radio->connected(); }));
}

} // namespace
} // namespace vc::test
