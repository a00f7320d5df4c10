// The websocket radio against a second implementation of the framing, the
// python3-websockets server of tools/ws_iq_server.py (started by a CTest
// fixture): deflated, fragmented text replies and IQ frames arrive as the
// loopback Beast server's do. Skips when the fixture found no websockets.
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>

#include <gtest/gtest.h>

#include "ws_proxy_fixture.h"

namespace vc {
namespace {

std::string serverPort()
{
    const char* dir = std::getenv("VC_WS_IQ_SERVER_STATE");
    if (dir == nullptr) return {};
    std::ifstream in(std::string(dir) + "/port");
    std::string port;
    in >> port;
    return port;
}

// The server's tone, computed as it does: double phase, rounded to float.
std::complex<float> toneSample(std::uint64_t n)
{
    const double phase = 2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / 48000.0;
    return {static_cast<float>(0.5 * std::cos(phase)), static_cast<float>(0.5 * std::sin(phase))};
}

struct PythonPeer : test::WsProxyFixture {
    std::mutex tapLock;
    std::vector<std::vector<std::complex<float>>> seen;
    std::vector<std::int32_t> centres;
};

TEST_F(PythonPeer, DeflatedFragmentedFramesArriveBitForBit)
{
    const std::string port = serverPort();
    if (port.empty()) GTEST_SKIP() << "no python websockets server (python3-websockets missing)";
    radio->rxTap = [this](const buff<complexf>& s, std::int32_t centre) {
        std::lock_guard guard(tapLock);
        seen.emplace_back(s.data(), s.data() + s.size());
        centres.push_back(centre);
    };
    constexpr int frames = 1000;
    startWith("ws://127.0.0.1:" + port + "/tone/" + std::to_string(frames) + "/7074000.9/1000", 2);
    ASSERT_TRUE(eventually([&] { return chunksOfFirstVtrx() == frames; }, std::chrono::seconds(60)));
    EXPECT_EQ(remoteIdOf(0), 7);
    std::lock_guard guard(tapLock);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(frames));
    for (int f = 0; f < frames; ++f) {
        ASSERT_EQ(centres[f], 7074000) << f;
        for (int k = 0; k < 512; ++k)
            ASSERT_EQ(seen[f][k], toneSample(512u * f + k)) << f << " " << k;
    }
    EXPECT_EQ(countLines("Error: "), 0);
}

TEST_F(PythonPeer, AVtrxAThousandHertzBelowTheToneHearsAThousandHertz)
{
    const std::string port = serverPort();
    if (port.empty()) GTEST_SKIP() << "no python websockets server (python3-websockets missing)";
    const auto v = listenAt(7074000);
    constexpr int frames = 1000;
    startWith("ws://127.0.0.1:" + port + "/tone/" + std::to_string(frames) + "/7074000.9/1000", 2);
    ASSERT_TRUE(eventually([&] { return chunksOfFirstVtrx() == frames; }, std::chrono::seconds(60)));
    drainAudio(*v);
    expectThousandHertz(frames, "python peer");
    EXPECT_EQ(countLines("Error: "), 0);
}

} // namespace
} // namespace vc
