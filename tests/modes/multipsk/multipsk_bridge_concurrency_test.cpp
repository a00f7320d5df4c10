// A minute of 48 kHz IQ through the bridge both ways at once: the peer streams
// transmit IQ that the owner's strand plays while the same strand's receive IQ
// streams back and the mode's strand answers every frame. Every frame the peer
// reads is whole, the receive frames come in order, and any the bridge could
// not queue are counted.
#include "modes/multipsk/multipsk_mod_demod.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "core/radio/radio_harness.h"
#include "core/radio/vtrx.h"
#include "modes/multipsk/multipsk_protocol.h"

namespace vc {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

TEST(MultiPskConcurrency, AMinuteOfIqBothWays)
{
    constexpr int blocks = 60 * 48000 / 512; // 5625
    test::ParkedEngine engine;
    auto v = std::make_shared<vtrx>(engine.global);
    auto mode = std::make_shared<MultiPskModDemod>(engine.global);
    mode->setOwner(v);
    {
        asio::io_context probe;
        tcp::acceptor a(probe, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        mode->port.requestSet(a.local_endpoint().port());
    }
    mode->init();
    asio::io_context io;
    tcp::socket peer(io);
    peer.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(mode->port.get())));

    std::atomic<bool> stop{false};
    std::thread modeStrand([&] {
        while (!stop.load()) {
            test::ParkedEngine::pass(mode);
            test::ParkedEngine::pass(v);
            std::this_thread::yield();
        }
    });
    // Start streaming and keying before the minute begins.
    asio::write(peer, asio::buffer(multipsk::frame("InitHWMP", std::vector<char>(10, 0))));
    asio::write(peer, asio::buffer(multipsk::frame("SwitchTX")));
    while (!mode->sending.get()) std::this_thread::yield();

    std::map<std::string, int> tags; // the reader's own until it has been joined
    std::atomic<int> answers{0};
    std::atomic<int> iqFrames{0};
    bool ordered = true;
    bool whole = true;
    std::int32_t lastSeq = -1;
    std::thread peerReader([&] {
        boost::system::error_code ec;
        for (;;) {
            char len[4];
            asio::read(peer, asio::buffer(len), ec);
            if (ec) return;
            const std::uint32_t n = multipsk::readU32(len);
            if (n < 8 || n > multipsk::maxBody) {
                whole = false;
                return;
            }
            std::vector<char> body(n);
            asio::read(peer, asio::buffer(body), ec);
            if (ec) return;
            const std::string tag(body.data(), 8);
            ++tags[tag];
            if (tag == "Received") answers.fetch_add(1);
            if (tag == "TXHWdata") {
                if (n != 12 + 2048 || multipsk::readU32(body.data() + 8) != 2048) whole = false;
                std::int16_t second[2];
                std::memcpy(second, body.data() + 16, sizeof second);
                if (second[0] <= lastSeq || second[1] != 16000) ordered = false;
                lastSeq = second[0];
                ++iqFrames;
            } else if (tag != "Received" && tag != "ADJUrate") {
                whole = false;
            }
        }
    });
    std::thread peerWriter([&] {
        std::vector<char> p(4 + 2048);
        std::memcpy(p.data(), "\x00\x08\x00\x00", 4);
        for (int k = 0; k < blocks; ++k) {
            for (int i = 0; i < 512; ++i) {
                const std::int16_t iq[2] = {static_cast<std::int16_t>(k % 30000), 100};
                std::memcpy(p.data() + 4 + 4 * i, iq, sizeof iq);
            }
            asio::write(peer, asio::buffer(multipsk::frame("TXHWdata", p)));
        }
    });

    buff<complexf> mic(512, complexf(0.0f, 0.0f)), out(512), rx(512, complexf(0.0f, 0.5f));
    rx[0] = complexf(1.0f, 0.5f); // fixes the outgoing scale at 32000 from the first sample on
    for (int k = 0; k < blocks; ++k) {
        rx[1] = complexf((static_cast<float>(k % 30000) + 0.5f) / 32000.0f, 0.5f);
        mode->demodulate(rx);
        mode->modulate(mic, out);
    }
    peerWriter.join();
    // Let the last frames and their answers through, then end the connection.
    while (answers.load() < blocks ||
           static_cast<std::uint64_t>(iqFrames.load()) + mode->droppedIqFrames() < static_cast<std::uint64_t>(blocks))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    peer.shutdown(tcp::socket::shutdown_both);
    peerReader.join();
    const int received = tags["Received"];
    stop.store(true);
    modeStrand.join();

    std::printf("multipsk minute: %d IQ frames read, %llu dropped, %d Received, %d ADJUrate\n", iqFrames.load(),
                static_cast<unsigned long long>(mode->droppedIqFrames()), received, tags["ADJUrate"]);
    EXPECT_TRUE(whole);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(received, blocks);
    EXPECT_EQ(static_cast<std::uint64_t>(iqFrames.load()) + mode->droppedIqFrames(), static_cast<std::uint64_t>(blocks));
}

} // namespace
} // namespace vc
