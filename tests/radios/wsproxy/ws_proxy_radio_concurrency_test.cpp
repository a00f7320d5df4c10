// The websocket radio under load: frames at full speed while its strand retunes,
// adds receivers and takes grants, and many start/stop cycles with frames in
// flight. Every frame the server sent on a connection that stayed up reaches
// the transceiver exactly once, and nothing races.
#include <algorithm>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "radios/wsproxy/ws_commands.h"
#include "ws_proxy_fixture.h"

namespace vc {
namespace {

using test::iqFrameBytes;
using test::WsProxyFixture;
using test::WsTestServer;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int frames = 3000;
constexpr int cycles = 60;
#else
constexpr int frames = 20000;
constexpr int cycles = 200;
#endif

std::vector<std::complex<float>> ramp(int f)
{
    std::vector<std::complex<float>> z(512);
    for (int k = 0; k < 512; ++k) z[static_cast<std::size_t>(k)] = {static_cast<float>(f), static_cast<float>(k)};
    return z;
}

struct Load : WsProxyFixture {
    // Frames uncompressed, so that they come as fast as the radio takes them.
    WsTestServer server{false};
    std::vector<int> order; // strand only, through the tap
    Load()
    {
        server.grantFrom(1);
        radio->rxTap = [this](const buff<complexf>& s, std::int32_t) { order.push_back(static_cast<int>(s.data()[0].real())); };
    }
};

TEST_F(Load, FramesAtFullSpeedWhileTheStrandRetunesAndAddsReceivers)
{
    onStrand([this] { radio->maxHwReceivers.requestSet(8); });
    startWith(server.uri());
    ASSERT_TRUE(server.waitForTexts(3));
    std::atomic<bool> done{false};
    std::thread sender([&] {
        for (int f = 0; f < frames; ++f) server.sendBinary(iqFrameBytes(7000000 + f % 1000, ramp(f)));
        done = true;
    });
    // The strand keeps working while frames pour in: retunes, added receivers
    // (each granted by the server) and the transceiver moving.
    int step = 0;
    while (!done.load()) {
        onStrand([this, step] {
            // A grant goes to the receiver that is last when it arrives: add the
            // next one only once the one before holds its id.
            if (step % 7 == 0 && radio->receivers.size() < 8 && radio->receivers.back().radioWord1 >= 0)
                radio->addReceiver(7300000 + step);
            else radio->tune();
        });
        ++step;
    }
    sender.join();
    ASSERT_TRUE(server.waitForSent(std::chrono::seconds(120)));
    ASSERT_TRUE(eventually([&] { return chunksOfFirstVtrx() == static_cast<std::uint64_t>(frames); },
                           std::chrono::seconds(60)));
    const auto seen = onStrand([this] { return order; });
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(frames));
    for (int f = 0; f < frames; ++f) ASSERT_EQ(seen[static_cast<std::size_t>(f)], f);
    // Every receiver the strand added got its grant, in order.
    onStrand([this] {
        for (std::size_t i = 1; i < radio->receivers.size(); ++i)
            EXPECT_EQ(radio->receivers[i].radioWord1, static_cast<std::int32_t>(i + 1)) << i;
    });
    // Tunes that found the ring full are made up for: the server ends on every
    // receiver's current frequency.
    const auto wanted = onStrand([this] {
        radio->tune();
        std::vector<std::string> last;
        for (std::size_t i = 0; i < radio->receivers.size(); ++i)
            last.push_back(tuneCommand(radio->receivers[i].radioWord1, radio->receivers[i].frequency.load()));
        return last;
    });
    EXPECT_TRUE(eventually([&] {
        const auto texts = server.texts();
        for (const auto& w : wanted) {
            const auto id = w.substr(0, w.find(",\"Frequency\""));
            const auto last = std::find_if(texts.rbegin(), texts.rend(), [&](const std::string& t) { return t.rfind(id, 0) == 0; });
            if (last == texts.rend() || *last != w) return false;
        }
        return true;
    }));
    std::printf("%d retunes and adds on the strand while %d frames arrived\n", step, frames);
}

TEST_F(Load, ManyStartStopCyclesWithFramesInFlight)
{
    std::uint64_t sent = 0;
    for (int c = 0; c < cycles; ++c) {
        startWith(server.uri());
        ASSERT_TRUE(server.waitForConnections(static_cast<std::size_t>(c + 1)));
        // Past the handshake, so that the stop is a close (a stop during the
        // handshake drops the socket).
        ASSERT_TRUE(eventually([&] { return countLines("##ws loop") == c + 1; }));
        for (int f = 0; f < 5; ++f) server.sendBinary(iqFrameBytes(7000000, ramp(static_cast<int>(sent) + f)));
        onStrand([this] { radio->stop(); });
        ASSERT_TRUE(server.waitForEnded(static_cast<std::size_t>(c + 1)));
        sent += 5;
    }
    ASSERT_TRUE(eventually([&] { return !radio->running(); }));
    // Frames sent while a connection closed may be lost, never doubled, never reordered.
    const auto seen = onStrand([this] { return order; });
    EXPECT_LE(seen.size(), sent);
    for (std::size_t i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1], seen[i]);
    EXPECT_TRUE(eventually([&] { return chunksOfFirstVtrx() == seen.size(); }));
    const auto codes = server.closeCodes();
    ASSERT_EQ(codes.size(), static_cast<std::size_t>(cycles));
    for (std::size_t c = 0; c < codes.size(); ++c) EXPECT_EQ(codes[c], 1000) << "cycle " << c;
    EXPECT_EQ(countLines("Error: "), 0) << (report().empty() ? "" : report().back());
}

} // namespace
} // namespace vc
