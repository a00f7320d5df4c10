// What the radio does with input that is not what a board and a careful front
// end would send: datagrams from a stranger or cut short, a clock, rate or gain
// it cannot use, and more receivers than the board has data ports. Run under
// ASan and UBSan these also show that nothing is read out of bounds.
#include <cstdint>
#include <string>
#include <vector>

#include "frame/objects/set_item.h"
#include "hpsdr_np_fixture.h"
#include "support/log_capture.h"

namespace vc::test {
namespace {

using bytes = std::vector<std::uint8_t>;

// Step mode keeps the simulated board from streaming on its own, so exact counts such as 0 or 2
// DDC datagrams depend only on what a test sends. The constructor sets it, so it holds before any
// start().
struct BadInput : HpsdrNpFixture {
    LogCapture log;
    BadInput() { sim.setStepMode(true); }
    std::size_t to(std::uint16_t port) { return sim.commandsTo(port).size(); }
};

TEST_F(BadInput, DatagramsFromAnotherAddressChangeNothing)
{
    start();
    const std::string stranger = loopbackForThisTest(strangerNet);
    const std::size_t commands = sim.commandCount();
    bytes status(60, 0);
    status[5] = 1;
    // These three have the full size of a status, a DDC and a wideband datagram, so the sender's
    // address is the only reason left to drop them.
    forgeDatagram(stranger, 1025, sim.engineAddress(), sim.enginePort(), status);
    forgeDatagram(stranger, 1035, sim.engineAddress(), sim.enginePort(), bytes(1444, 0x7F));
    forgeDatagram(stranger, 1027, sim.engineAddress(), sim.enginePort(), bytes(1028, 0x7F));
    for (int k = 0; k < 32; ++k) forgeDatagram(stranger, 1026, sim.engineAddress(), sim.enginePort(), bytes(132, 0));
    // 3 + 32 = 35. The counter is waited for before drain(), whose status datagram queues behind
    // what the board itself sent, not behind the stranger's socket.
    ASSERT_TRUE(eventually([&] { return radio->foreignDatagrams() == 35; }));
    drain();
    EXPECT_EQ(radio->ddcDatagrams(), 0u);
    EXPECT_EQ(sim.commandCount(), commands); // 32 microphone datagrams would have brought two packets
    EXPECT_EQ(radio->adcPeak.get(), 0.0);
    // The line names 60 bytes because the status was forged first and is the datagram counted as
    // 1.
    EXPECT_EQ(log.count("HpsdrNpRadio: foreign datagram of 60 bytes from " + stranger + " dropped, 1 so far"), 1);
}

TEST_F(BadInput, ShortDatagramsAreDroppedAndCounted)
{
    start();
    const bool overload = radio->adcOvl.get();
    // This and the next are one byte below the full 1444 and 1028, so a length check that is off
    // by one would let them through.
    sim.sendFrom(1035, bytes(1443, 0x7F));
    sim.sendFrom(1027, bytes(1027, 0x7F));
    // Five bytes end at offset 4, just short of byte 5, the one the forged status above sets.
    sim.sendFrom(1025, bytes(5, 0xFF));
    // An empty UDP datagram is still delivered, so it has to be counted as the fourth short one.
    sim.sendFrom(1036, bytes());
    ASSERT_TRUE(eventually([&] { return radio->shortDatagrams() == 4; }));
    EXPECT_EQ(radio->ddcDatagrams(), 0u);
    EXPECT_EQ(radio->adcOvl.get(), overload);
    EXPECT_EQ(log.count("HpsdrNpRadio: short datagram of 1443 bytes from 1035 dropped, 1 so far"), 1);
}

TEST_F(BadInput, AClockBelowTwoKeepsTheLastGoodOneLoggedOnce)
{
    start();
    radio->clockFrequency.requestSet(0);
    // Sends one high-priority packet and pairs the phase word the board got with the one expected
    // at 122.88 MHz. The frequency is read in the same strand task as the send, so no retune can
    // come between them.
    const auto word = [this] {
        const std::size_t before = sim.commandCount();
        const std::int64_t f = onStrand([this] {
            radio->sendHighPriority();
            return radio->receivers[0].frequency.load();
        });
        EXPECT_TRUE(sim.waitForCommands(before + 1));
        return std::pair{sim.phaseWord(0), p2::phaseWord(f, 122880000)};
    };
    const auto [got, want] = word();
    EXPECT_EQ(got, want);
    // No usable clock is set in between, so the single log line expected below covers two packets
    // and two DDC datagrams.
    sim.sendDdc(0, 2);
    drain();
    word();
    EXPECT_EQ(log.count("HpsdrNpRadio: clockFrequency 0 refused, using 122880000"), 1);
    EXPECT_EQ(radio->ddcDatagrams(), 2u);
}

TEST_F(BadInput, ARateTheDdcEntryCannotCarryIsRefused)
{
    start();
    // The entry has two bytes for the rate in kilohertz, at most 65535. 100000000 Hz would need
    // 100000, and 0 is no rate at all.
    for (const std::int32_t rate : {0, 100000000}) {
        radio->SampleRate.requestSet(rate);
        // Checked without a wait, so the refusal must be logged before requestSet() returns.
        EXPECT_EQ(log.count("HpsdrNpRadio: sample rate " + std::to_string(rate) + " refused, keeping 48000"), 1);
        EXPECT_EQ(radio->SampleRate.get(), 48000);
        const std::size_t before = sim.commandCount();
        onStrand([this] { radio->sendDdcSpecific(); });
        ASSERT_TRUE(sim.waitForCommands(before + 1));
        const bytes p = lastTo(1025);
        // 48000 Hz is 48 kHz, 0x0030 with the high byte first. Entry 0 starts at byte 17 and has
        // its rate at 18 and 19.
        EXPECT_EQ(p.at(18), 0x00);
        EXPECT_EQ(p.at(19), 0x30);
        EXPECT_EQ(onStrand([this] { return radio->receivers[0].sampleRate.load(); }), 48000);
    }
}

TEST_F(BadInput, AGainAboveTheMaximumAttenuatesNothingAndScalesByNothing)
{
    start();
    radio->rxGain.requestSet(40);
    const std::size_t before = sim.commandCount();
    const double scale = onStrand([this] {
        radio->sendHighPriority();
        return radio->sampleScale();
    });
    ASSERT_TRUE(sim.waitForCommands(before + 1));
    EXPECT_EQ(lastTo(1027).at(1443), 0x00); // 0 - 40 would be 0xD8
    // This is the scale of gain 0. A gain of -10 would raise it by 10^0.5 to make up for the
    // attenuator, but here nothing was attenuated.
    EXPECT_DOUBLE_EQ(scale, 1.0 / 2147483647.0);
    EXPECT_EQ(log.count("HpsdrNpRadio: rxGain 40 outside the attenuator's 0..31 dB below maxRxRFGain 0, attenuating 0 dB"), 1);
}

TEST_F(BadInput, AtMostSixteenReceiversAndNothingOverwritesTheTransmitWord)
{
    radio->maxHwReceivers.requestSet(100);
    onStrand([this] {
        for (int k = 0; k < 20; ++k) radio->addReceiver(14074000); // beside the one at 1 MHz
    });
    EXPECT_EQ(onStrand([this] { return radio->receivers.size(); }), 16u);
    // 1 + 20 = 21 receivers asked for, 16 kept, 5 refused. Each refusal names number 17, since the
    // list stays at 16.
    EXPECT_EQ(log.count("HpsdrNpRadio: receiver 17 refused, the board streams 16"), 5);
    start();
    const bytes ddc = sim.commandsTo(1025).back().bytes;
    EXPECT_EQ(ddc.at(7), 0xFF);
    EXPECT_EQ(ddc.at(8), 0xFF);
    const bytes high = lastTo(1027);
    const std::int64_t f0 = onStrand([this] { return radio->receivers[0].frequency.load(); });
    const std::uint32_t w = p2::phaseWord(f0, 122880000);
    // Receive phase words start at byte 9 and take four bytes each, so word 80 would land at 9 + 4
    // * 80 = 329, on the transmit word. With 100 receivers allowed, the words have to stop before
    // that.
    EXPECT_EQ(high.at(329), static_cast<std::uint8_t>(w >> 24));
    EXPECT_EQ(high.at(332), static_cast<std::uint8_t>(w));
}

TEST_F(BadInput, AnAddressThatDoesNotParseFailsTheStartAndTheNextStartTriesAgain)
{
    radio->ipAddress.requestSet("board.local");
    // Queued under a name because the failure is looked for in the log by that name. The fixture's
    // start() would wait for four packets that do not come.
    radio->queueSeq(setItem([r = radio] { r->start(); }, "Radio.start()"));
    // An empty task queued behind the start: once it has run, the start has been tried.
    onStrand([] {});
    EXPECT_FALSE(radio->running());
    EXPECT_FALSE(onStrand([this] { return radio->started(); }));
    int failed = 0;
    for (const std::string& line : log.lines())
        failed += line.starts_with("procesSeqQueue ") && line.ends_with(" Radio.start()");
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(sim.commandCount(), 0u);
    radio->ipAddress.requestSet(sim.address());
    start();
    EXPECT_TRUE(radio->running());
}

} // namespace
} // namespace vc::test
