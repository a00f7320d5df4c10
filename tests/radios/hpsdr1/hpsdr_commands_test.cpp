// One-off board commands, the transmit change-over and transmitted samples, as
// the simulated board receives them; the blocks are handed to the radio as the
// transmit chain hands them.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "hpsdr_fixture.h"

namespace vc::test {
namespace {

using Commands = HpsdrFixture;

std::vector<std::uint8_t> bytesOf(const simControlWord& w) { return {w.c, w.c + 5}; }

struct Started : HpsdrFixture {
    void SetUp() override
    {
        sim.setStepMode(true);
        start();
        ASSERT_TRUE(eventually([&] { return sim.commands() == 1; }));
        sim.clear();
    }
    // Sends `packets` control packets (the transmit chain's path), in bursts that
    // stay under the endpoint's cap of outstanding sends and the loop-back's buffer.
    void transmit(int packets, complexf sample = {0.0f, 0.0f})
    {
        for (int done = 0; done < packets;) {
            const int burst = std::min(20, packets - done);
            const std::size_t before = sim.datagrams().size();
            onStrand([&] {
                for (int k = 0; k < burst; ++k) radio->transmit(buff<complexf>(126, sample));
            });
            done += burst;
            ASSERT_TRUE(eventually([&] { return sim.datagrams().size() >= before + static_cast<std::size_t>(burst); }));
        }
    }
    std::vector<simControlWord> waitWords(std::size_t n)
    {
        std::vector<simControlWord> w;
        EXPECT_TRUE(eventually([&] {
            w = sim.words();
            return w.size() >= n;
        }));
        return w;
    }
};

TEST_F(Started, BiasChangesQueueTheirI2cWritesByFirmwareVersion)
{
    struct row {
        std::int32_t version;
        std::vector<std::uint8_t> word;
    } rows[] = {{59, {0xFA, 0x06, 0xA8, 0x00, 0xCF}}, {60, {0xFA, 0x06, 0xAC, 0x00, 0x30}}};
    for (const row& r : rows) {
        sim.clear();
        onStrand([&] {
            radio->FwVersion.requestSet(r.version);
            radio->paBias0.requestSet(0); // disabled: nothing queued
            radio->biasEnabled.requestSet(true);
            radio->paBias0.requestSet(0x30);
            radio->biasEnabled.requestSet(false);
            radio->writeBias(); // disabled: nothing
        });
        transmit(3);
        const auto w = waitWords(6);
        const auto i2c = std::count_if(w.begin(), w.end(), [](const simControlWord& x) { return (x.c[0] & 0xFE) == 0xFA; });
        EXPECT_EQ(i2c, 1) << r.version;
        const auto found = std::find_if(w.begin(), w.end(), [](const simControlWord& x) { return x.c[0] == 0xFA; });
        ASSERT_NE(found, w.end());
        EXPECT_EQ(bytesOf(*found), r.word);
    }
}

TEST_F(Started, QueuedCommandsKeepTheirDelaysAndCarryMoxWhileTransmitting)
{
    onStrand([&] { radio->writeIP(static_cast<std::int32_t>(0xC0A80114u)); });
    transmit(130);
    const auto w = waitWords(260);
    std::vector<std::size_t> at;
    for (std::size_t k = 0; k < w.size(); ++k)
        if ((w[k].c[0] & 0xFE) == 0xFA) at.push_back(k);
    ASSERT_EQ(at.size(), 4u);
    const std::uint8_t regs[4][2] = {{0x80, 0xC0}, {0x90, 0xA8}, {0xA0, 0x01}, {0xB0, 0x14}};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(bytesOf(w[at[k]]), (std::vector<std::uint8_t>{0xFA, 0x06, 0xA8, regs[k][0], regs[k][1]})) << k;
        if (k > 0) {
            EXPECT_EQ(at[k] - at[k - 1], 41u) << k;
        }
    }
    // Four frames' delay: the next command goes five frames later; while keyed C0 is FB.
    sim.clear();
    onStrand([&] {
        radio->FwVersion.requestSet(60);
        radio->biasEnabled.requestSet(true);
        radio->paBias0.requestSet(1);
        radio->paBias1.requestSet(2);
        radio->ptt.set(true, false);
    });
    transmit(10);
    const auto keyed = waitWords(20);
    std::vector<std::size_t> sent;
    for (std::size_t k = 0; k < keyed.size(); ++k)
        if ((keyed[k].c[0] & 0xFE) == 0xFA) sent.push_back(k);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1] - sent[0], 5u);
    EXPECT_EQ(bytesOf(keyed[sent[1]]), (std::vector<std::uint8_t>{0xFB, 0x06, 0xAC, 0x10, 0x02}));
}

TEST_F(Started, KeyDownSendsGainAtOnceAndKeyUpHoldsTheTransmitFilterFor49Packets)
{
    onStrand([&] {
        // The default rows exist from the first start; 14.0956 MHz falls in row 5.
        const auto row = radio->J16Set.at(5);
        row->rx.requestSet(1);
        row->tx.requestSet(3);
        radio->ptt.set(true, false);
    });
    transmit(1);
    auto w = waitWords(2);
    EXPECT_EQ(w[0].address(), 0);
    EXPECT_EQ(w[1].address(), 10);
    EXPECT_TRUE(w[0].mox() && w[1].mox());
    EXPECT_EQ(w[0].c[2], 3 << 1);

    sim.clear();
    onStrand([&] { radio->ptt.set(false, false); });
    transmit(50);
    w = waitWords(100);
    EXPECT_EQ(w[0].address(), 0);
    EXPECT_EQ(w[1].address(), 1);
    for (std::size_t k = 0; k < 98; ++k) {
        EXPECT_FALSE(w[k].mox()) << k;
        if (w[k].address() == 0) {
            EXPECT_EQ(w[k].c[2], 3 << 1) << "packet " << k / 2 << " still transmitting";
        }
    }
    EXPECT_EQ(w[98].address(), 0);
    EXPECT_EQ(w[99].address(), 10);
    EXPECT_EQ(w[98].c[2], 1 << 1);
    EXPECT_EQ(sim.faults(), 0);
}

TEST_F(Started, TransmittedSamplesArriveInTheirSlotsAndABlockOfAnotherSizeIsPaddedOrCut)
{
    onStrand([&] { radio->transmit(buff<complexf>(126, complexf(0.5f, 0.0f))); });
    auto tx = sim.txSamples();
    ASSERT_TRUE(eventually([&] {
        tx = sim.txSamples();
        return tx.size() >= 126;
    }));
    for (const auto& s : tx) EXPECT_EQ(s, std::complex<float>(-16383 / 32767.0f, 0.0f));

    sim.clear();
    onStrand([&] {
        radio->transmit(buff<complexf>(10, complexf(0.5f, 0.0f)));
        radio->transmit(buff<complexf>(300, complexf(0.5f, 0.0f)));
    });
    ASSERT_TRUE(eventually([&] {
        tx = sim.txSamples();
        return tx.size() >= 252;
    }));
    ASSERT_EQ(sim.datagrams().size(), 2u);
    for (std::size_t k = 0; k < 252; ++k) {
        const bool sent = k < 10 || k >= 126;
        EXPECT_EQ(tx[k].real(), sent ? -16383 / 32767.0f : 0.0f) << k;
    }
}

// Keyed, each due packet asks the transmitting transceiver for its block instead
// of sending an idle one; the block it hands back goes out with MOX, at the drive
// of the tune level while it tunes.
struct Keyed : HpsdrFixture {};

TEST_F(Keyed, DuePacketsAskTheTransmittingTransceiverAndItsTuneBlocksGoOutWithMox)
{
    radio->HLite2Gain.requestSet(true); // before the first start: the Hermes-Lite 2 drive steps
    radio->TypeID.requestSet(6);
    radio->ATUTune.requestSet(true);
    radio->TuneDrive.requestSet(250);
    sim.setStepMode(true);
    start();
    ASSERT_TRUE(eventually([&] { return sim.commands() == 1; }));
    const auto v = onStrand([&] { return radio->txVtrx(); });
    ASSERT_NE(v, nullptr);
    onStrandOf(*v, [&] { v->tune.requestSet(true); });
    onStrand([&] { radio->setPtt(true, v); });
    sim.clear();
    const auto asked = v->txRequests();
    const auto before = radio->iqDatagrams();
    sim.sendIq(8);
    ASSERT_TRUE(eventually([&] { return radio->iqDatagrams() == before + 8; }));
    ASSERT_TRUE(eventually([&] { return v->txRequests() == asked + 8; }));
    // Each request is answered (silence: the transceiver has no mode) and no
    // idle packet went beside it.
    ASSERT_TRUE(eventually([&] { return sim.datagrams().size() >= 8; }));
    onStrandOf(*v, [] {});
    onStrand([] {});
    ASSERT_TRUE(eventually([&] { return sim.words().size() >= 16; }));
    EXPECT_EQ(sim.datagrams().size(), 8u);
    for (const auto& word : sim.words()) EXPECT_TRUE(word.mox());
    for (const auto& s : sim.txSamples()) ASSERT_EQ(s, std::complex<float>()) << "silence";
    sim.clear();

    for (int k = 0; k < 24; ++k) onStrandOf(*v, [&] { v->transmitBlock(buff<complexf>(126, complexf(0.5f, 0.0f))); });
    std::vector<simControlWord> w;
    ASSERT_TRUE(eventually([&] {
        w = sim.words();
        return w.size() >= 48;
    }));
    for (const auto& word : w) EXPECT_TRUE(word.mox());
    const auto nine = std::find_if(w.begin(), w.end(), [](const simControlWord& x) { return x.address() == 9; });
    ASSERT_NE(nine, w.end());
    // Drive level 250 is hardware step 14 at full digital scale; tuning asks the tuner.
    EXPECT_EQ(bytesOf(*nine), (std::vector<std::uint8_t>{0x13, 0xE0, 0x10, 0x00, 0x00}));
    for (const auto& s : sim.txSamples()) ASSERT_EQ(s, std::complex<float>(-16383 / 32767.0f, 0.0f));
    EXPECT_EQ(sim.faults(), 0);
}

TEST_F(Keyed, UnderMoxTheBoardsTransmitBufferLevelIsPublished)
{
    sim.setStepMode(true);
    start();
    ASSERT_TRUE(eventually([&] { return sim.commands() == 1; }));
    const auto v = onStrand([&] { return radio->txVtrx(); });
    onStrand([&] { radio->setPtt(true, v); });
    onStrandOf(*v, [&] { v->transmitBlock(buff<complexf>(126, complexf(0.0f, 0.0f))); });
    ASSERT_TRUE(eventually([&] { return !sim.words().empty() && sim.words().back().mox(); }));
    // The level goes out at the first address-0 frame after a status period.
    for (int k = 0; k < 40 && radio->MinTxBufferLevel.get() == 0; ++k) {
        const auto before = radio->iqDatagrams();
        sim.sendIq(20);
        ASSERT_TRUE(eventually([&] { return radio->iqDatagrams() == before + 20; }));
    }
    EXPECT_EQ(radio->MinTxBufferLevel.get(), 0x20);
    EXPECT_TRUE(radio->RadioPtt.get());
}

TEST_F(Keyed, TheIoBoardHearsTheTransmitFrequencyOnceEveryHundredWidebandDatagrams)
{
    radio->HLite2Gain.requestSet(true);
    radio->IOBoardRxMode.requestSet(0x0B);
    sim.setStepMode(true);
    start();
    ASSERT_TRUE(eventually([&] { return sim.commands() == 1; }));
    const auto v = onStrand([&] { return radio->txVtrx(); });
    onStrandOf(*v, [&] { v->vfo.requestSet(7074000); });
    sim.clear();
    sim.setWideband(true);
    // 101 wideband datagrams make two refreshes: the first and the hundred-and-first.
    for (int k = 0; k < 101; k += 20) {
        const auto before = radio->iqDatagrams();
        const int n = std::min(20, 101 - k);
        sim.sendIq(n);
        ASSERT_TRUE(eventually([&] { return radio->iqDatagrams() == before + static_cast<std::uint64_t>(n); }));
    }
    onStrand([] {});
    std::vector<std::vector<std::uint8_t>> refresh;
    for (const auto& w : sim.words())
        if (w.c[0] == 0xFA && w.c[2] == 0x1D) refresh.push_back(bytesOf(w));
    const std::vector<std::vector<std::uint8_t>> once = {{0xFA, 0x06, 0x1D, 0x01, 0x00}, {0xFA, 0x06, 0x1D, 0x02, 0x6B},
                                                         {0xFA, 0x06, 0x1D, 0x03, 0xF0}, {0xFA, 0x06, 0x1D, 0x04, 0xD0},
                                                         {0xFA, 0x06, 0x1D, 0x00, 0x00}, {0xFA, 0x06, 0x1D, 0x0B, 0x0B}};
    ASSERT_GE(refresh.size(), 6u);
    EXPECT_EQ(std::vector<std::vector<std::uint8_t>>(refresh.begin(), refresh.begin() + 6), once);
    // The second refresh is queued behind the first; its words go out as frames come.
    EXPECT_EQ(onStrand([&] { return radio->commandQueue().size(); }) + refresh.size(), 12u);
    EXPECT_EQ(radio->adcPeak.get(), 0.5);
}

TEST_F(Started, AddingAReceiverWhileRunningRestartsTheStream)
{
    onStrand([&] {
        radio->maxHwReceivers.requestSet(2);
        radio->addReceiver(7074000);
    });
    // The stop, then the start: one command each.
    ASSERT_TRUE(eventually([&] { return sim.commands() == 3; }));
    const auto d = sim.datagrams();
    ASSERT_EQ(d.size(), 12u);
    EXPECT_EQ(d[0].size(), 64u);
    EXPECT_EQ(d[0][3], 0x00);
    EXPECT_EQ(d[11].size(), 64u);
    EXPECT_EQ(d[11][3], 0x03);
    // The priming packets already announce two receivers.
    EXPECT_EQ(d[1][15], (1 << 3) | 0x04);
}

TEST_F(Commands, AddingReceiversPastTheBoardsLimitIsRefused)
{
    onStrand([&] {
        radio->maxHwReceivers.requestSet(40);
        for (int k = 0; k < 40; ++k) radio->addReceiver(7000000 + k);
    });
    EXPECT_EQ(onStrand([&] { return radio->receivers.size(); }), 32u);
    onStrand([&] {
        radio->maxHwReceivers.requestSet(2);
    });
    EXPECT_EQ(onStrand([&] { return radio->receivers.size(); }), 32u);
}

} // namespace
} // namespace vc::test
