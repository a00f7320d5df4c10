// The MultiPSK bridge against a scripted peer on 127.0.0.1: the handshake, the
// commands that tune and key the transceiver, the IQ both ways, and the streams
// and bodies the bridge refuses.
#include "modes/multipsk/multipsk_mod_demod.h"

#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "core/radio/radio_harness.h"
#include "core/radio/vtrx.h"
#include "modes/multipsk/multipsk_ports.h"
#include "modes/multipsk/multipsk_protocol.h"
#include "support/log_capture.h"

namespace vc {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Port 0 lets the system choose a free port. The acceptor closes on return, so the bridge can then
// bind that number.
std::int32_t freePort()
{
    asio::io_context io;
    tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return a.local_endpoint().port();
}

// One frame without its length prefix: the first 8 body bytes are the tag, the rest the payload.
struct message {
    std::string tag;
    std::vector<char> payload;
};

// No thread runs the strands here: the bridge's queued tasks advance only inside runUntil and
// settle, on the test's own thread. The socket is declared after the io_context because it is
// built on it and must be destroyed first.
struct MultiPskBridge : ::testing::Test {
    test::ParkedEngine engine;
    std::shared_ptr<test::RecordingRadio> radio = std::make_shared<test::RecordingRadio>(engine.ownStrand());
    std::shared_ptr<vtrx> v = std::make_shared<vtrx>(engine.global);
    std::shared_ptr<MultiPskModDemod> mode = std::make_shared<MultiPskModDemod>(engine.global);
    asio::io_context io;
    tcp::socket peer{io};

    void SetUp() override
    {
        v->attachTo(radio);
        radio->canTransmit.set(true, false);
        // Differs from the frequencies the tests send, so a wait for a new one cannot be true from
        // the start.
        v->vfo.set(14070000, false);
        mode->setOwner(v);
        // The port has to be requested before init(), which opens the listener.
        mode->port.requestSet(freePort());
        mode->init();
        ASSERT_NE(mode->listeningPort(), 0);
        connect();
    }

    void connect()
    {
        // A fresh socket each time, so a test can connect again after the bridge has dropped the
        // first connection.
        peer = tcp::socket(io);
        peer.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(mode->port.get())));
        // A guard against a bridge that never answers, not a timing check.
        timeval tv{10, 0};
        setsockopt(peer.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // The kernel completes a TCP connect before the listener accepts it, so the bridge's own
        // flag is what tells that it has the peer.
        runUntil([&] { return mode->connected.get(); });
    }

    // Runs the mode's and the transceiver's tasks until `done` (network completions arrive meanwhile).
    template <class F>
    void runUntil(F done)
    {
        // Gives up after 20000 rounds, at least 4 s of sleeping. The condition is evaluated once
        // more after the loop, so it must have no side effects.
        for (int k = 0; k < 20000 && !done(); ++k) {
            test::ParkedEngine::pass(mode);
            test::ParkedEngine::pass(v);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // A fatal assertion leaves only this helper; the calling test goes on to its next line.
        ASSERT_TRUE(done());
    }
    // For waits with no flag to watch: a fixed 50 rounds of at least 1 ms each, with no check that
    // the work is done.
    void settle()
    {
        for (int k = 0; k < 50; ++k) {
            test::ParkedEngine::pass(mode);
            test::ParkedEngine::pass(v);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void sendRaw(const std::vector<char>& bytes) { asio::write(peer, asio::buffer(bytes)); }
    void send(std::string_view tag, const std::vector<char>& payload = {}) { sendRaw(multipsk::frame(tag, payload)); }

    // Blocks this thread and runs no tasks, so whatever makes the bridge answer must have run
    // before. The length read first covers tag and payload but not its own 4 bytes.
    message receive()
    {
        char len[4];
        asio::read(peer, asio::buffer(len));
        std::vector<char> body(multipsk::readU32(len));
        asio::read(peer, asio::buffer(body));
        message m;
        // A body under 8 bytes gives a shorter tag instead of a read past its end.
        m.tag.assign(body.data(), std::min<std::size_t>(8, body.size()));
        if (body.size() > 8) m.payload.assign(body.begin() + 8, body.end());
        return m;
    }
    // The next message of `tag`, running the mode's tasks until it comes.
    message expect(const std::string& tag)
    {
        // The bridge's tasks need this same thread, so they run before the blocking read. Exactly
        // one message is then read: another one arriving first fails the test rather than being
        // skipped.
        settle();
        message m = receive();
        EXPECT_EQ(m.tag, tag);
        return m;
    }
};

// Writes v little-endian at offset `at` of a zeroed payload; at + 4 must not exceed size. 7074000
// is 0x006BF0D0 and becomes D0 F0 6B 00.
std::vector<char> u32Payload(std::uint32_t v, std::size_t at, std::size_t size)
{
    std::vector<char> p(size, 0);
    for (int k = 0; k < 4; ++k) p[at + k] = static_cast<char>((v >> (8 * k)) & 0xff);
    return p;
}

TEST_F(MultiPskBridge, HandshakeAnswersByteForByte)
{
    send("Pversion", {'x', 'x', 'x', '1'});
    const message ver = expect("Pversion");
    EXPECT_EQ(ver.payload, std::vector<char>{1});
    send("HWMPcapa");
    settle();
    char whole[56];
    // Read raw, not through expect(), so that the 4 length bytes are compared too: 4 + 52 of body.
    asio::read(peer, asio::buffer(whole));
    const std::vector<char> five = multipsk::capabilities(true);
    EXPECT_EQ(std::vector<char>(whole, whole + 56), five);
    // Changed while connected: the second answer must follow the radio's state at the time of the
    // request.
    radio->canTransmit.set(false, false);
    send("HWMPcapa");
    settle();
    asio::read(peer, asio::buffer(whole));
    EXPECT_EQ(std::vector<char>(whole, whole + 56), multipsk::capabilities(false));
}

TEST_F(MultiPskBridge, InitTunesStartsTheStreamAndScalesTheIqOnce)
{
    send("InitHWMP", u32Payload(7074000, 5, 10)); // frequency at body offset 13
    runUntil([&] { return mode->sending.get() && v->vfo.get() == 7074000; });
    buff<complexf> iq(512, complexf(0.0f, 0.0f));
    // 0.5 at the first scale of 2e7 would be 1e7, far beyond 16 bits. The scale falls to 32000 /
    // 0.5 = 64000, so 0.001 is sent as 64.
    iq[0] = complexf(0.5f, 0.001f);
    // This peak is no larger than the first, so the scale stays: 0.25 * 64000 = 16000 and -0.5 *
    // 64000 = -32000. The same pair after the NaN must give the same numbers.
    iq[1] = complexf(0.25f, -0.5f);
    iq[2] = complexf(std::nanf(""), INFINITY); // sent as 0, the scale untouched
    iq[3] = complexf(0.25f, -0.5f);
    const buff<float> audio = mode->demodulate(iq);
    // The audio carries the real part of the input, without the scale used for the peer.
    EXPECT_EQ(audio[0], 0.5f);
    // This has to be the first message after InitHWMP, so the frequency the peer set itself must
    // not be echoed to it as Set_HWLO.
    const message m = expect("TXHWdata");
    // A 4-byte count, then 512 pairs of two 16-bit values: 512 * 4 = 2048.
    ASSERT_EQ(m.payload.size(), 4u + 2048u);
    EXPECT_EQ(multipsk::readU32(m.payload.data()), 2048u);
    std::int16_t s[8];
    std::memcpy(s, m.payload.data() + 4, sizeof s);
    EXPECT_EQ(s[0], 32000); // the scale fell from 2e7 to 64000
    EXPECT_EQ(s[1], 64);
    EXPECT_EQ(s[2], 16000);
    EXPECT_EQ(s[3], -32000);
    EXPECT_EQ(s[4], 0);
    EXPECT_EQ(s[5], 0);
    EXPECT_EQ(s[6], 16000);
    EXPECT_EQ(s[7], -32000);
    // A tuning change goes back to the peer while it streams.
    mode->setVfo(7075000);
    const message lo = expect("Set_HWLO");
    EXPECT_EQ(multipsk::readU32(lo.payload.data()), 7075000u);
}

TEST_F(MultiPskBridge, SwitchTxKeysPlaysTheRingOnceItHoldsEnoughAndAsksForRate)
{
    send("SwitchTX");
    runUntil([&] { return v->ptt.get(); });
    EXPECT_EQ(expect("ADJUrate").payload, std::vector<char>{120});
    auto samples = [&](std::size_t pairs) {
        // The leading count is in bytes, 4 for each I/Q pair, so 3000 pairs announce 12000.
        std::vector<char> p = u32Payload(static_cast<std::uint32_t>(4 * pairs), 0, 4 + 4 * pairs);
        for (std::size_t k = 0; k < pairs; ++k) {
            // Full scale is 33000 here: 16500 / 33000 = 0.5 and -8250 / 33000 = -0.25.
            const std::int16_t iq[2] = {16500, -8250};
            std::memcpy(p.data() + 4 + 4 * k, iq, sizeof iq);
        }
        send("TXHWdata", p);
    };
    // Capture starts after the first ADJUrate has been read, so the one expected line belongs to
    // the request that the first samples bring. The second 3000 must add none.
    testing::internal::CaptureStdout();
    samples(3000);
    expect("Received");
    EXPECT_EQ(expect("ADJUrate").payload, std::vector<char>{120}); // the request starts at 100
    samples(3000);
    expect("Received");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "120 adj\r\n");
    buff<complexf> out(512), mic(512, complexf(0.0f, 0.0f));
    mode->modulate(mic, out);
    for (complexf z : out) ASSERT_EQ(z, complexf(0.0f, 0.0f)) << "6000 received: the ring still fills";
    // Brings the ring to 7000 pairs. Playing must start somewhere above 6000 and no later than
    // here.
    samples(1000);
    expect("Received");
    mode->modulate(mic, out);
    // 0.5 - 0.25j, less the running mean the DC removal subtracts.
    EXPECT_NEAR(out[0].real(), 0.5f * 0.99f, 1e-4f);
    EXPECT_NEAR(out[0].imag(), -0.25f * 0.99f, 1e-4f);
    send("SwitchRX");
    runUntil([&] { return !v->ptt.get(); });
}

// More than half the ring outstanding asks the peer to slow down (80), once.
TEST_F(MultiPskBridge, AFillingRingAsksForTheSlowerRate)
{
    send("SwitchTX");
    runUntil([&] { return v->ptt.get(); });
    EXPECT_EQ(expect("ADJUrate").payload, std::vector<char>{120});
    // 4000 pairs a frame, and modulate is never called, so nothing leaves the ring: nine frames
    // leave 36000 outstanding.
    const std::vector<char> p = u32Payload(4 * 4000, 0, 4 + 4 * 4000);
    testing::internal::CaptureStdout();
    for (int k = 1; k <= 9; ++k) {
        send("TXHWdata", p);
        // Also pins the threshold: had 80 been asked for at 32000, after the eighth frame, the
        // ninth round would read ADJUrate here and fail.
        expect("Received");
        if (k == 1) {
            EXPECT_EQ(expect("ADJUrate").payload, std::vector<char>{120});
        }
    }
    EXPECT_EQ(expect("ADJUrate").payload, std::vector<char>{80}); // 36000 outstanding
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "120 adj\r\n80 adj\r\n");
}

// A peer that stops sending: the ring runs dry, the transmitter is keyed up and
// the timeout told once, not once a block (each a task on the owner's strand).
TEST_F(MultiPskBridge, ARingRunDryKeysUpOnce)
{
    send("SwitchTX");
    runUntil([&] { return v->ptt.get(); });
    // Four frames make 8000 pairs, enough to start playing. The replies are left unread because
    // only the ring matters here.
    std::vector<char> p = u32Payload(4 * 2000, 0, 4 + 4 * 2000);
    for (int k = 0; k < 4; ++k) {
        send("TXHWdata", p);
        settle();
    }
    buff<complexf> out(512), mic(512, complexf(0.0f, 0.0f));
    testing::internal::CaptureStdout();
    // 8000 pairs fill 15 blocks of 512 and leave 320; the sixteenth block is short by 320 - 512 =
    // -192, the number printed. The remaining blocks must print nothing more.
    for (int k = 0; k < 200; ++k) mode->modulate(mic, out);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "-192\r\n#####TO\r\n");
    // The loop above runs no strand tasks, so the key-up takes effect only in these passes.
    runUntil([&] { return !v->ptt.get(); });
}

TEST_F(MultiPskBridge, ShortBodiesAndFrequenciesOutOfRangeAreIgnored)
{
    test::LogCapture log;
    // 8 tag bytes and 5 of payload are the 13 in the log line; the frequency would need the body
    // to reach byte 17.
    send("InitHWMP", std::vector<char>(5, 0));
    send("Set_HWLO", std::vector<char>(3, 0));
    send("Set_HWLO", u32Payload(50000000, 0, 4));
    // One below the lowest accepted frequency, 24000.
    send("Set_HWLO", u32Payload(23999, 0, 4));
    // The log shows the whole body, tag included, after the message name. The control byte appears
    // as an escape and the closing NUL is left out.
    send("Bug_on_P", {'o', 'o', 'p', 's', '\x07', '\0'});
    send("Nonsense", {'a', '\0'});
    // The stream keeps its order, so once this valid frequency arrives, the messages before it
    // have been handled and the log can be checked.
    send("Set_HWLO", u32Payload(3573000, 0, 4));
    runUntil([&] { return v->vfo.get() == 3573000; });
    EXPECT_FALSE(mode->sending.get());
    EXPECT_EQ(log.count("multipsk InitHWMP of 13 bytes ignored"), 1);
    EXPECT_EQ(log.count("multipsk Set_HWLO of 11 bytes ignored"), 1);
    EXPECT_EQ(log.count("multipsk Set_HWLO 50000000 Hz outside 24000..40000000 ignored"), 1);
    EXPECT_EQ(log.count("multipsk Set_HWLO 23999 Hz outside 24000..40000000 ignored"), 1);
    EXPECT_EQ(log.count("multipsk Bug_on_P Bug_on_Poops\\x07"), 1);
    EXPECT_EQ(log.count("multipsk unknown msg Nonsensea"), 1);
}

TEST_F(MultiPskBridge, AnUnframeableStreamDropsTheConnectionAndTheNextPeerIsHeard)
{
    test::LogCapture log;
    std::vector<char> bad;
    multipsk::appendU32(bad, 20000);
    // Enough bytes follow the length that the drop cannot come from a stream that merely ended.
    bad.resize(64, 'x');
    sendRaw(bad);
    runUntil([&] { return !mode->connected.get(); });
    EXPECT_EQ(log.count("tcp bad len 20000"), 1);
    char byte;
    boost::system::error_code ec;
    // Ends with an error, end of file or reset, once the other end has closed; a byte read would
    // mean the bridge had answered.
    peer.read_some(asio::buffer(&byte, 1), ec);
    EXPECT_TRUE(ec) << "the bridge closed its end";
    connect();
    // With no payload the version answer is 0, while the handshake test's four bytes get 1.
    send("Pversion");
    EXPECT_EQ(expect("Pversion").payload, std::vector<char>{0});
}

// The peer keys the transmitter: the bridge listens on the loopback only.
TEST_F(MultiPskBridge, ListensOnTheLoopbackOnly)
{
    // Takes the machine's first IPv4 address outside the loopback; a listener bound to all
    // addresses would accept a connection there.
    std::string other;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a != nullptr && other.empty(); a = a->ifa_next) {
            // getifaddrs may list interfaces with a null address, so that is tested before the
            // family.
            if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            // sin_addr is in network byte order and address_v4 takes host order.
            const auto address = asio::ip::address_v4(ntohl(in->sin_addr.s_addr));
            if (!address.is_loopback()) other = address.to_string();
        }
        freeifaddrs(list);
    }
    if (other.empty()) GTEST_SKIP() << "no address but the loopback on this machine";
    tcp::socket outside(io);
    boost::system::error_code ec;
    outside.connect(tcp::endpoint(asio::ip::make_address(other), static_cast<std::uint16_t>(mode->port.get())), ec);
    EXPECT_TRUE(ec) << "a connection on " << other << " was taken";
}

// The order of the init() calls decides: a gets the requested port, b finds it taken and moves up.
// A second init() on b must not count b's own listener as a conflict and move it again.
TEST(MultiPskPorts, TwoBridgesTakeNeighbouringPortsAndReattachingKeepsItsOwn)
{
    test::ParkedEngine engine;
    const std::int32_t first = freePort();
    auto a = std::make_shared<MultiPskModDemod>(engine.global);
    auto b = std::make_shared<MultiPskModDemod>(engine.global);
    a->port.requestSet(first);
    b->port.requestSet(first);
    a->init();
    b->init();
    ASSERT_EQ(a->port.get(), first);
    EXPECT_GT(b->port.get(), first);
    const std::int32_t second = b->port.get();
    b->init();
    EXPECT_EQ(b->port.get(), second);
    EXPECT_TRUE(multipsk::portInUse(second));
    // Destroying b releases its port and leaves a's entry alone.
    b.reset();
    EXPECT_FALSE(multipsk::portInUse(second));
    EXPECT_TRUE(multipsk::portInUse(first));
}

} // namespace
} // namespace vc
