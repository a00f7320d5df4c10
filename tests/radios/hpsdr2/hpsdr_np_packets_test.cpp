// The four command packets as the board receives them over loop-back UDP, byte
// for byte against the published layout, and how often the board hears them
// again while it streams. Their order and spacing at a start are the paced
// test's.
#include <cstdlib>
#include <cstdint>
#include <map>
#include <vector>

#include "hpsdr_np_fixture.h"

namespace vc::test {
namespace {

using bytes = std::vector<std::uint8_t>;
using layout = std::map<std::size_t, std::uint8_t>;

// Every byte of `want` at its offset, every other byte 0, `size` bytes in all.
void expectLayout(const bytes& got, std::size_t size, const layout& want, const std::string& what)
{
    // The size is asserted first because the loop indexes `got` up to `size`. A failed ASSERT
    // leaves only this function, and the calling test goes on.
    ASSERT_EQ(got.size(), size) << what;
    for (std::size_t k = 0; k < size; ++k) {
        const auto it = want.find(k);
        // An offset that is not listed must hold 0, so a stray byte written anywhere in the packet
        // fails too.
        const std::uint8_t expected = it == want.end() ? 0 : it->second;
        EXPECT_EQ(got[k], expected) << what << " byte " << k;
    }
}

void put(layout& l, std::size_t at, std::initializer_list<std::uint8_t> values)
{
    // `at` is a copy that moves on by one per value: put(l, 58, {0x01, 0x03}) sets bytes 58 and
    // 59. An offset already in the map is overwritten.
    for (const std::uint8_t v : values) l[at++] = v;
}

struct Packets : HpsdrNpFixture {
    // Runs `send` on the strand and returns the packet it made on `port`.
    template <class F>
    bytes sent(std::uint16_t port, F send)
    {
        // Counted before `send` runs, so a packet that arrives at once is not missed:
        // waitForCommands() takes a total, not an increment.
        const std::size_t before = sim.commandCount();
        onStrand(send);
        EXPECT_TRUE(sim.waitForCommands(before + 1));
        return lastTo(port);
    }
    void receiversUpTo(std::size_t n)
    {
        // It only adds, so a smaller `n` than before changes nothing. Keep `n` at 16 or below: a
        // refused receiver leaves the size as it was, and the loop would not end.
        onStrand([&] {
            while (radio->receivers.size() < n) radio->addReceiver(14074000);
        });
    }
};

TEST_F(Packets, AStartSendsTheGeneralAndDucSpecificLayouts)
{
    start();
    const auto c = sim.commands();
    ASSERT_EQ(c.size(), 4u);

    layout general;
    // The leading pairs are port numbers with the high byte first: 0x0401 is 1025, and 0x040B is
    // 1035, where the first DDC's samples come from.
    put(general, 5, {0x04, 0x01, 0x04, 0x02, 0x04, 0x03, 0x04, 0x01, 0x04, 0x04, 0x04, 0x05, 0x04, 0x0B, 0x04, 0x02,
                     0x04, 0x03, 0x01, 0x02, 0x00, 0x10, 0x14, 0x20});
    put(general, 37, {0x08});
    put(general, 58, {0x01, 0x03});
    expectLayout(c[0].bytes, 60, general, "general");

    layout duc;
    put(duc, 4, {0x01, 0xB8, 0x00, 0x02, 0x58, 0x19, 0x32, 0x01, 0x36, 0x14, 0x00, 0xC0});
    put(duc, 50, {0x04, 0x17});
    put(duc, 57, {0x1F, 0x1F, 0x1F});
    // Index 2 relies on the order of a start: general, DDC specific, DUC specific, high priority.
    expectLayout(c[2].bytes, 60, duc, "DUC specific");
}

TEST_F(Packets, DdcSpecificEnablesTheReceiversAndGivesEveryEntryTheRateInKilohertz)
{
    radio->maxHwReceivers.requestSet(12);
    start();
    struct rateCase {
        std::int32_t rate;
        std::uint8_t hi, lo;
    };
    // One enable bit per receiver, the lowest bit first, going on into byte 8 after eight. Ten
    // receivers give 0x3FF, so byte 7 is 0xFF and byte 8 is 0x03. The counts must rise, since
    // receiversUpTo() never removes one.
    const struct {
        std::size_t receivers;
        std::uint8_t byte7, byte8;
    } counts[] = {{1, 0x01, 0x00}, {3, 0x07, 0x00}, {10, 0xFF, 0x03}};
    // The rate is in kilohertz with the high byte first: 1536000 Hz is 1536, or 0x0600.
    const rateCase rates[] = {{48000, 0x00, 0x30}, {192000, 0x00, 0xC0}, {1536000, 0x06, 0x00}};
    for (const auto& n : counts) {
        receiversUpTo(n.receivers);
        for (const rateCase& r : rates) {
            radio->SampleRate.requestSet(r.rate);
            const bytes p = sent(1025, [this] { radio->sendDdcSpecific(); });
            layout want;
            want[4] = 0x02;
            want[7] = n.byte7;
            want[8] = n.byte8;
            // All 12 entries are filled whatever the number of receivers; only the enable bits
            // follow the receivers. Entry 11 starts at 17 + 6 * 11 = 83.
            for (std::size_t i = 0; i < 12; ++i) put(want, 17 + 6 * i, {0x00, r.hi, r.lo, 0x00, 0x00, 0x18});
            expectLayout(p, 1444, want, std::to_string(n.receivers) + " receivers at " + std::to_string(r.rate));
        }
    }
}

TEST_F(Packets, DdcEntriesStopAtEighty)
{
    radio->maxHwReceivers.requestSet(100);
    start();
    const bytes p = sent(1025, [this] { radio->sendDdcSpecific(); });
    layout want;
    want[4] = 0x02;
    want[7] = 0x01;
    // Entry 80 would start at 17 + 6 * 80 = 497. From there on expectLayout() wants zeros, which
    // is what shows the cap. One receiver exists, so one enable bit is set.
    for (std::size_t i = 0; i < 80; ++i) put(want, 17 + 6 * i, {0x00, 0x00, 0x30, 0x00, 0x00, 0x18});
    expectLayout(p, 1444, want, "100 DDCs asked");
}

TEST_F(Packets, HighPriorityCarriesRunBitPhaseWordsAndAttenuator)
{
    radio->maxHwReceivers.requestSet(5);
    receiversUpTo(3);
    start();
    // The attenuator takes the negated gain, so -10 gives 10 dB, 0x0A. A gain of 5 would need -5
    // dB and ends at 0.
    const struct {
        std::int32_t rxGain;
        std::uint8_t attenuator;
    } gains[] = {{-10, 0x0A}, {0, 0x00}, {5, 0x00}};
    for (const auto& g : gains) {
        radio->rxGain.requestSet(g.rxGain);
        const bytes p = sent(1027, [this] {
            // Set here, where no allocation moves them before the packet is made.
            radio->receivers[0].frequency.store(14074000);
            // 130 MHz is 7.12 MHz past the clock, and 7120000 * 2^32 / 122880000 is about
            // 248862037, or 0x0ED55555.
            radio->receivers[1].frequency.store(130000000);
            // One hertz is about 34.95 steps, so -1 Hz has to come out as -35; cutting toward zero
            // would give -34 and fail.
            radio->receivers[2].frequency.store(-1);
            radio->sendHighPriority();
        });
        layout want;
        want[4] = 0x01;
        // 14074000 * 2^32 / 122880000 is about 491921954, or 0x1D522222.
        const std::initializer_list<std::uint8_t> first = {0x1D, 0x52, 0x22, 0x22};
        put(want, 9, first);
        put(want, 13, {0x0E, 0xD5, 0x55, 0x55});  // 130 MHz, above the clock: mod 2^32
        put(want, 17, {0xFF, 0xFF, 0xFF, 0xDD});  // -1 Hz: -35 mod 2^32
        put(want, 21, first);                     // DDCs 3 and 4 have no receiver: receiver 0's
        put(want, 25, first);
        put(want, 329, first); // DUC0
        put(want, 1432, {0x21, 0x00, 0x10, 0x00});
        want[1443] = g.attenuator;
        expectLayout(p, 1444, want, "rxGain " + std::to_string(g.rxGain));
    }
}

TEST_F(Packets, StopClearsTheRunBit)
{
    start();
    EXPECT_EQ(lastTo(1027).at(4), 0x01);
    EXPECT_TRUE(sim.running());
    const std::size_t before = sim.commandCount();
    onStrand([this] { radio->stop(); });
    ASSERT_TRUE(sim.waitForCommands(before + 1));
    // stop() sends a high-priority packet of its own, so the last one on this port is the one with
    // the run bit cleared.
    const bytes p = lastTo(1027);
    EXPECT_EQ(p.at(4), 0x00);
    EXPECT_FALSE(sim.running());
}

struct Pacing : HpsdrNpFixture {
    Pacing() { sim.setStepMode(true); }
    std::size_t to(std::uint16_t port) { return sim.commandsTo(port).size(); }
    // On return the radio has handled all `n` datagrams, but a packet it sent in answer may still
    // be on its way to the board. Tests therefore call waitForCommands() before they count one.
    void microphone(int n)
    {
        sim.sendMicrophone(n);
        drain();
    }
};

TEST_F(Pacing, MicrophoneDatagramsBringDdcSpecificAtTheSixteenthAndHighPriorityAtTheThirtySecond)
{
    start();
    const std::size_t ddc0 = to(1025), high0 = to(1027);
    microphone(15);
    EXPECT_EQ(to(1025), ddc0);
    microphone(1);
    // The total is the four packets of the start plus this one. The radio's count runs on across
    // calls, so 15 + 1 makes the sixteenth.
    ASSERT_TRUE(sim.waitForCommands(5));
    EXPECT_EQ(to(1025), ddc0 + 1);
    microphone(15);
    EXPECT_EQ(to(1027), high0);
    microphone(1);
    ASSERT_TRUE(sim.waitForCommands(6));
    EXPECT_EQ(to(1027), high0 + 1);
    // Then every 32.
    microphone(64);
    // Datagrams 33 to 96 bring DDC specific at 48 and 80 and high priority at 64 and 96: four more
    // on top of six.
    ASSERT_TRUE(sim.waitForCommands(10));
    EXPECT_EQ(to(1025), ddc0 + 3);
    EXPECT_EQ(to(1027), high0 + 3);
}

TEST_F(Pacing, ARetunedTransceiverReachesTheBoardsPhaseWordWithinOneCycle)
{
    onStrand([this] { radio->addVtrx(14074000, 0, 0); });
    start();
    const auto v = onStrand([this] { return radio->vtrxs().back(); });
    const std::uint32_t before = sim.phaseWord(0);
    const auto receiverAt = [this] { return onStrand([this] { return radio->receivers[0].frequency.load(); }); };
    v->vfo.requestSet(7074000);
    // The receiver need not sit exactly on the VFO, so the wait accepts anything within 48 kHz,
    // and the frequency it really got is read back for the comparison.
    ASSERT_TRUE(eventually([&] { return std::abs(receiverAt() - 7074000) < 48000; }));
    const std::int64_t tuned = receiverAt();
    // If the word were the same as before, the last check would pass without a new packet.
    ASSERT_NE(p2::phaseWord(tuned, HpsdrP2Sim::clock), before);
    const std::size_t sent = sim.commandCount();
    // Any 32 in a row cover a full cycle, one DDC specific and one high priority, hence two more
    // commands.
    microphone(32);
    ASSERT_TRUE(sim.waitForCommands(sent + 2));
    EXPECT_EQ(sim.phaseWord(0), p2::phaseWord(tuned, HpsdrP2Sim::clock));
}

TEST_F(Pacing, ARateChangeReachesEveryReceiverAndTheNextDdcSpecific)
{
    onStrand([this] {
        radio->addReceiver(7000000);
        radio->addReceiver(14000000);
    });
    start();
    radio->SampleRate.requestSet(192000);
    onStrand([this] {
        for (std::size_t i = 0; i < radio->receivers.size(); ++i) EXPECT_EQ(radio->receivers[i].sampleRate.load(), 192000) << i;
    });
    const std::size_t sent = sim.commandCount();
    // Sixteen from a fresh start are just enough for the DDC specific packet and too few for high
    // priority.
    microphone(16);
    ASSERT_TRUE(sim.waitForCommands(sent + 1));
    const bytes p = lastTo(1025);
    EXPECT_EQ(p.at(18), 0x00);
    EXPECT_EQ(p.at(19), 0xC0);
    EXPECT_EQ(sim.rate(1), 192000);
}

} // namespace
} // namespace vc::test
