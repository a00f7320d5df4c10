// The websocket radio against an in-process server: what goes on the wire byte
// for byte, IQ frames reaching the transceiver unchanged, what a hostile or
// broken server's messages do, and how the connection starts and ends.
#include <chrono>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <algorithm>
#include <cstring>
#include <limits>
#include <numbers>
#include <set>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "ws_proxy_fixture.h"

namespace vc {
namespace {

using test::iqFrameBytes;
using test::WsProxyFixture;
using test::WsTestServer;
using namespace std::chrono_literals;

// The index is absolute, so calling with 0, 512, 1024 gives frames that join without a phase jump.
// At 1000 Hz a cycle is 48 samples, so a frame holds 10 2/3 cycles and neighbouring frames start
// at different phases. The pattern nominally repeats every third frame, as 1536 samples are 32
// whole cycles.
std::vector<std::complex<float>> toneFrame(std::uint64_t first, double hz = 1000.0)
{
    std::vector<std::complex<float>> z(512);
    for (std::size_t k = 0; k < z.size(); ++k) {
        // The phase stays in double and only the cosine and sine are rounded to float; at a high
        // sample index a float phase would lose precision.
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(first + k) / 48000.0;
        z[k] = {0.5f * static_cast<float>(std::cos(phase)), 0.5f * static_cast<float>(std::sin(phase))};
    }
    return z;
}

std::string grant(int id) { return R"({"cmd":"addReceiverResponse","ID":)" + std::to_string(id) + "}"; }

// As a member of the derived fixture, the server is built after the base's members and destroyed
// before them.
struct Wire : WsProxyFixture {
    WsTestServer server;
};

TEST_F(Wire, HandshakeCommandsAndRetunesGoOutByteForByte)
{
    int adds = 0;
    // Grants only the first request: the counter moves just when a text holds addReceiver, so
    // tunes and subscriptions leave it alone. The second receiver therefore stays without an id
    // until the test sends grant(13) itself.
    server.replies = [&adds](const std::string& text) -> std::vector<std::string> {
        if (text.find("addReceiver") != std::string::npos && adds++ == 0) return {grant(12)};
        return {};
    };
    // The query is there to show that it stays out of the request: the target expected below is
    // "/iq" alone.
    startWith(server.uri("/iq?user=x"), 5);
    ASSERT_TRUE(server.waitForTexts(2));
    const auto shake = server.handshakes().at(0);
    EXPECT_EQ(shake.target, "/iq");
    EXPECT_EQ(shake.host, "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(shake.userAgent, "Boost.Beast/330 websocket-client-coro");
    EXPECT_NE(shake.extensions.find("permessage-deflate"), std::string::npos);
    ASSERT_TRUE(server.waitForTexts(3));
    // The first start's transceiver tunes receiver 0, whose id is 0 until the grant.
    EXPECT_EQ(server.texts(), (std::vector<std::string>{R"({"cmd":"addReceiver","ID":5})",
                                                        R"({"cmd":"setFrequency","ID":0,"Frequency":14095600})",
                                                        R"({"cmd":"subscribeToIQ","RxID":12,"Enable":true})"}));
    // Polled, because a subscription seen by the server does not prove that the test can already
    // read the new id from the radio.
    ASSERT_TRUE(eventually([&] { return remoteIdOf(0) == 12; }));
    EXPECT_EQ(report(), (std::vector<std::string>{"start ", "##ws connect", "##ws loop"}));

    // The server stays silent from here on: the retune must leave at once.
    const auto asked = std::chrono::steady_clock::now();
    // Returns the frequency the receiver really took, which need not be the 7100000 asked for. The
    // expected command is built from it, so the test does not depend on how the radio places its
    // centre.
    const std::int64_t tuned = onStrand([this] {
        const auto v = radio->vtrxs().front();
        radio->setRxFrequency(7100000, *v, v->ADCs.get());
        return radio->receivers[0].frequency.load();
    });
    // Without a real change of frequency, the fourth text would say nothing about a retune.
    ASSERT_NE(tuned, WsProxyRadio::firstReceiverFrequency);
    ASSERT_TRUE(server.waitForTexts(4));
    const auto latency = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked);
    RecordProperty("retune_ms", std::to_string(latency.count()));
    std::printf("retune reached the silent server after %.2f ms\n", latency.count());
    EXPECT_EQ(server.texts().at(3), R"({"cmd":"setFrequency","ID":12,"Frequency":)" + std::to_string(tuned) + "}");

    // The ID in the request is again the 5 given to startWith, not the index of the new receiver.
    // That one waits at -1, unlike receiver 0, which began at 0 and so was tuned before its grant.
    onStrand([this] { radio->addReceiver(7200000); });
    ASSERT_TRUE(server.waitForTexts(5));
    EXPECT_EQ(server.texts().at(4), R"({"cmd":"addReceiver","ID":5})");
    EXPECT_EQ(remoteIdOf(1), -1);
    // Not granted yet: a retune names only receivers that have an id.
    onStrand([this] { radio->tune(); });
    ASSERT_TRUE(server.waitForTexts(6));
    EXPECT_EQ(server.texts().at(5), R"({"cmd":"setFrequency","ID":12,"Frequency":)" + std::to_string(tuned) + "}");

    // The grant carries no receiver index. It has to land on receiver 1, the one still waiting,
    // and leave receiver 0 at 12, as the last two checks confirm.
    server.sendText(grant(13));
    ASSERT_TRUE(server.waitForTexts(7));
    EXPECT_EQ(server.texts().at(6), R"({"cmd":"subscribeToIQ","RxID":13,"Enable":true})");
    ASSERT_TRUE(eventually([&] { return remoteIdOf(1) == 13; }));
    EXPECT_EQ(remoteIdOf(0), 12);
}

// Records every frame handed to the radio's tap. The tap is set in the constructor, before any
// start, so no early frame is missed.
struct Frames : WsProxyFixture {
    WsTestServer server{true};
    std::mutex tapLock;
    // Centre and samples in order of arrival, guarded by tapLock because the tap does not run on
    // the test's own thread.
    std::vector<std::pair<std::int32_t, std::vector<std::complex<float>>>> seen;

    Frames()
    {
        // The samples are copied out, so later comparisons do not depend on the radio's buffer.
        radio->rxTap = [this](const buff<complexf>& s, std::int32_t centre) {
            std::lock_guard guard(tapLock);
            seen.emplace_back(centre, std::vector<std::complex<float>>(s.data(), s.data() + s.size()));
        };
        server.grantFrom(1);
    }
    // Returns void because ASSERT_TRUE needs it. A failed wait is recorded and leaves this helper
    // only; the calling test carries on.
    void connect()
    {
        startWith(server.uri());
        ASSERT_TRUE(server.waitForTexts(2));
    }
    std::size_t seenCount()
    {
        std::lock_guard guard(tapLock);
        return seen.size();
    }
};

TEST_F(Frames, ThousandToneFramesArriveInOrderBitForBit)
{
    connect();
    constexpr int frames = 1000;
    // The fraction in the centre tells truncation from rounding: 7074000.9 must arrive as 7074000,
    // not 7074001.
    for (int f = 0; f < frames; ++f) server.sendBinary(iqFrameBytes(7074000.9, toneFrame(512u * f)));
    ASSERT_TRUE(eventually([&] { return chunksOfFirstVtrx() == frames; }));
    // Checked before the loop indexes `seen`. Nothing more is sent after these frames, so the loop
    // reads it without the lock.
    ASSERT_EQ(seenCount(), static_cast<std::size_t>(frames));
    for (int f = 0; f < frames; ++f) {
        const auto expected = toneFrame(512u * f);
        ASSERT_EQ(seen[f].first, 7074000) << f;
        // Compares the 4096 bytes rather than the values, so even a zero that changed its sign
        // would fail.
        ASSERT_EQ(std::memcmp(seen[f].second.data(), expected.data(), 512 * sizeof(expected[0])), 0) << f;
    }
    // The receiver started at another frequency and now shows the centre the server reported.
    EXPECT_EQ(onStrand([this] { return radio->receivers[0].frequency.load(); }), 7074000);
    EXPECT_EQ(onStrand([this] { return radio->vtrxs().front()->lastChunk().centre; }), 7074000);
}

TEST_F(Frames, AVtrxAThousandHertzBelowTheToneHearsAThousandHertz)
{
    // The transceiver sits exactly on the truncated centre. The tone lies 1000 Hz above that
    // centre in the IQ samples, so it must be heard at 1000 Hz.
    const auto v = listenAt(7074000);
    connect();
    constexpr int frames = 1000;
    for (int f = 0; f < frames; ++f) server.sendBinary(iqFrameBytes(7074000.9, toneFrame(512u * f)));
    ASSERT_TRUE(eventually([&] { return chunksOfFirstVtrx() == frames; }));
    drainAudio(*v);
    expectThousandHertz(frames, "beast peer");
}

struct Malformed {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int delivered;         // frames handed on
    const char* logPrefix; // what the log says about it, the first time of its kind
};

// Spoils one component in each of two samples and keeps the other at 0.25, so the test can see
// that the repair works per component and not per sample.
std::vector<std::uint8_t> withNaNSamples()
{
    auto tone = toneFrame(0);
    tone[3] = {std::numeric_limits<float>::quiet_NaN(), 0.25f};
    tone[9] = {0.25f, -std::numeric_limits<float>::infinity()};
    return iqFrameBytes(7000000, tone);
}

TEST_F(Frames, MalformedBinaryMessagesAreDroppedWithALogLine)
{
    // The lengths 4112 and 4114 lie on either side of the accepted 4113, of which 512 samples of 8
    // bytes take 4096. Both are filled with 3, so the type is right wherever it is read and only
    // the length is at fault. A centre of 1e10 does not fit the 32-bit integer the tap receives.
    // The NaN case must stay last, because the checks after the loop find its frame by position.
    const std::vector<Malformed> cases = {
        {"4112 bytes", std::vector<std::uint8_t>(4112, 3), 0, "wsproxy: binary message not of 4113 bytes"},
        {"4114 bytes", std::vector<std::uint8_t>(4114, 3), 0, "wsproxy: binary message not of 4113 bytes"},
        {"type 2", iqFrameBytes(7000000, toneFrame(0), 2), 0, "wsproxy: binary message of a type other than 3"},
        {"centre NaN", iqFrameBytes(std::nan(""), toneFrame(0)), 0, "wsproxy: IQ frame with a centre"},
        {"centre 1e10", iqFrameBytes(1e10, toneFrame(0)), 0, "wsproxy: IQ frame with a centre"},
        {"centre -1", iqFrameBytes(-1, toneFrame(0)), 0, "wsproxy: IQ frame with a centre"},
        {"centre inf", iqFrameBytes(std::numeric_limits<double>::infinity(), toneFrame(0)), 0,
         "wsproxy: IQ frame with a centre"},
        {"NaN samples", withNaNSamples(), 1, "wsproxy: IQ frame with NaN or infinite samples"},
    };
    connect();
    test::LogCapture log;
    std::size_t expected = 0;
    std::set<std::string> kinds;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // True for the first case with this prefix only. The 4112-byte message expects a line,
        // while the 4114-byte one, being of the same kind, expects none.
        const bool firstOfKind = kinds.insert(c.logPrefix).second;
        server.sendBinary(c.bytes);
        // Messages are handled in order, so the arrival of this frame shows that the bad one
        // before it has been dealt with, and no fixed delay is needed.
        server.sendBinary(iqFrameBytes(7000001, toneFrame(0))); // a good one behind it
        // The seven dropped cases add 1 each and the NaN case adds 2, which makes 9 frames at the
        // end.
        expected += static_cast<std::size_t>(c.delivered) + 1;
        ASSERT_TRUE(eventually([&] { return seenCount() == expected; }));
        ASSERT_TRUE(eventually([&] { return chunksOfFirstVtrx() == expected; }));
        const auto lines = log.lines();
        const auto logged = std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.rfind(c.logPrefix, 0) == 0; });
        EXPECT_EQ(logged, firstOfKind ? 1 : 0);
    }
    std::lock_guard guard(tapLock);
    // The last case delivers the repaired frame and then the good one, so the repaired frame is
    // the last but one.
    const auto& nanFrame = seen[seen.size() - 2];
    EXPECT_EQ(nanFrame.second[3], std::complex<float>(0.0f, 0.25f));
    EXPECT_EQ(nanFrame.second[9], std::complex<float>(0.25f, 0.0f));
    for (const auto& [centre, samples] : seen) EXPECT_TRUE(centre == 7000000 || centre == 7000001);
    EXPECT_EQ(server.closeCodes().size(), 0u); // none of these ends the connection
}

TEST_F(Frames, RepeatedMalformedFramesLogTheFirstThenOnePerThousand)
{
    connect();
    test::LogCapture log;
    // The first message gives one line and the 2000 after it give two more, hence the 3 expected
    // below.
    for (int i = 0; i < 2001; ++i) server.sendBinary(std::vector<std::uint8_t>(100, 3));
    server.sendBinary(iqFrameBytes(7000000, toneFrame(0)));
    ASSERT_TRUE(eventually([&] { return seenCount() == 1; }));
    int lines = 0;
    for (const auto& l : log.lines()) lines += l.rfind("wsproxy: binary message not of 4113 bytes", 0) == 0;
    EXPECT_EQ(lines, 3);
}

// An empty `text` selects the 70000-byte binary message instead. `error` is only a prefix of the
// expected line, so the tail of a library's message may differ.
struct EndingCase {
    const char* name;
    std::string text;
    const char* error;
};

TEST_F(Frames, BrokenServerTextEndsTheConnectionAndAStartReconnects)
{
    const std::vector<EndingCase> cases = {
        {"not JSON", "hello", "Error: <unspecified file>(1): expected value"},
        {"no cmd", R"({"ID":3})", "Error: No such node (cmd)"},
        {"no ID", R"({"cmd":"addReceiverResponse"})", "Error: No such node (ID)"},
        {"ID not an integer", R"({"cmd":"addReceiverResponse","ID":"x"})", "Error: conversion of data to type"},
        {"deep nesting", std::string(60000, '['), "Error: JSON nested deeper than 16"},
        {"70 KB binary", "", "Error: "},
    };
    std::size_t connections = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startWith(server.uri());
        ++connections;
        ASSERT_TRUE(server.waitForConnections(connections));
        // The server counts texts over all its connections, so the number to wait for grows by two
        // with each start.
        ASSERT_TRUE(server.waitForTexts(2 * connections));
        // Taken before anything is sent, so that the broken message must account for exactly one
        // new error line and the unknown command for none.
        const int errorsBefore = countLines("Error: ");
        server.sendText(R"({"cmd":"somethingElse"})"); // ignored
        if (c.text.empty()) server.sendBinary(std::vector<std::uint8_t>(70000, 3));
        else server.sendText(c.text);
        ASSERT_TRUE(server.waitForEnded(connections));
        ASSERT_TRUE(eventually([&] { return countLines("Error: ") == errorsBefore + 1; }));
        const auto lines = report();
        EXPECT_EQ(lines.back().rfind(c.error, 0), 0u) << lines.back();
        // A failed connection does not clear the running state, so the next round's start is made
        // on a radio that still counts as running.
        EXPECT_TRUE(radio->running()); // left as it was
    }
    EXPECT_EQ(seenCount(), 0u);
}

using NoServer = WsProxyFixture;

TEST_F(NoServer, AnAddressWithoutAHostGivesAnErrorLine)
{
    int errors = 0;
    // All four leave the host empty: nothing at all, a scheme alone, a path straight after the
    // slashes, and a query alone.
    for (const char* uri : {"", "ws://", "ws:///iq", "?x=1"}) {
        SCOPED_TRACE(uri);
        startWith(uri);
        ++errors;
        // The same text is expected each time, so the growing count is what tells a new error from
        // the previous one.
        ASSERT_TRUE(eventually([&] { return countLines("Error: ") == errors; }));
        EXPECT_EQ(report().back(), "Error: no host in the URI");
    }
}

struct Lifecycle : WsProxyFixture {
    WsTestServer server;
    Lifecycle() { server.grantFrom(1); }
    // Waits for fixed totals, so it only proves something for the first connection a server gets
    // in a test; a later call would find them already reached.
    void connectOnce()
    {
        startWith(server.uri());
        ASSERT_TRUE(server.waitForConnections(1));
        ASSERT_TRUE(server.waitForTexts(2));
    }
};

TEST_F(Lifecycle, StopClosesWithCode1000WithoutAServerMessage)
{
    connectOnce();
    const auto asked = std::chrono::steady_clock::now();
    // The server is silent at this point, so the close cannot lean on an incoming message to wake
    // the connection.
    onStrand([this] { radio->stop(); });
    ASSERT_TRUE(server.waitForEnded(1));
    const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked);
    std::printf("stop ended the connection after %.2f ms\n", took.count());
    // 1000 is the websocket code for a normal closure.
    EXPECT_EQ(server.closeCodes(), std::vector<int>{1000});
    ASSERT_TRUE(eventually([&] { return countLines("##ws closed") == 1; }));
    EXPECT_FALSE(radio->running());
}

// Set by a plain function that captures nothing, hence at namespace scope. Both tests that bind it
// clear it first, or a value left by the other would pass for a new notice.
bool deleted = false;
void onDeleted(std::int32_t) { deleted = true; }

TEST_F(Lifecycle, ReleaseWhileConnectedEndsTheConnectionAndDeletedArrives)
{
    connectOnce();
    radio->Deleted.bind(&onDeleted);
    deleted = false;
    pool.runUpdates(); // the notices queued so far hold the radio until they run
    const auto asked = std::chrono::steady_clock::now();
    radio.reset();
    const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked);
    std::printf("release joined the connection thread after %.2f ms\n", took.count());
    ASSERT_TRUE(server.waitForEnded(1));
    EXPECT_EQ(server.closeCodes(), std::vector<int>{1000});
    // The notice is delivered only when the updates are run, so the condition runs them itself on
    // each look.
    ASSERT_TRUE(eventually([&] {
        pool.runUpdates();
        return deleted;
    }));
}

TEST_F(Lifecycle, LastReferenceDroppedOnTheConnectionThreadLetsItFinish)
{
    test::LogCapture log;
    std::mutex m;
    std::condition_variable cv;
    bool inSink = false;
    bool released = false;
    // The report line runs on the connection thread with the radio held there:
    // the test lets go of its own reference meanwhile, so the connection
    // thread's is the last one and the destructor runs on that thread.
    radio->statusSink = [&](std::string_view line) {
        // Only this line blocks. Other lines, such as those of the closing, pass straight through.
        if (line != "##ws loop") return;
        std::unique_lock guard(m);
        inSink = true;
        cv.notify_all();
        cv.wait(guard, [&] { return released; });
    };
    radio->Deleted.bind(&onDeleted);
    deleted = false;
    startWith(server.uri());
    // Clears the notices that hold the radio; one left in the queue would keep it alive after the
    // reset below.
    pool.runUpdates();
    {
        std::unique_lock guard(m);
        ASSERT_TRUE(cv.wait_for(guard, 10s, [&] { return inSink; }));
    }
    // Shows when the radio is gone without keeping it alive.
    std::weak_ptr<WsProxyRadio> watch = radio;
    radio.reset();
    {
        std::lock_guard guard(m);
        released = true;
    }
    cv.notify_all();
    ASSERT_TRUE(eventually([&] { return watch.expired(); }));
    ASSERT_TRUE(server.waitForEnded(1));
    EXPECT_EQ(server.closeCodes(), std::vector<int>{1000});
    // The sink set above stores no lines, so the closing is looked for in the engine's log.
    ASSERT_TRUE(eventually([&] { return log.count("wsproxy: ##ws closed") == 1; }));
    ASSERT_TRUE(eventually([&] {
        pool.runUpdates();
        return deleted;
    }));
}

TEST_F(Lifecycle, StartWhileRunningEndsTheOldConnectionFirst)
{
    connectOnce();
    onStrand([this] { radio->start(); });
    ASSERT_TRUE(server.waitForConnections(2));
    ASSERT_TRUE(server.waitForEnded(1));
    EXPECT_EQ(server.closeCodes(), std::vector<int>{1000});
    ASSERT_TRUE(server.waitForTexts(4));
    EXPECT_EQ(onStrand([this] { return radio->vtrxs().size(); }), 1u); // only the first start adds one
}

std::uint16_t closedPort()
{
    // Port 0 lets the system pick a free port. The acceptor closes on return, so a connect to that
    // port finds no listener and is refused.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

TEST_F(Lifecycle, RefusedConnectReportsAndALaterStartConnects)
{
    startWith("ws://127.0.0.1:" + std::to_string(closedPort()) + "/iq");
    ASSERT_TRUE(eventually([&] { return countLines("Error: ") == 1; }));
    EXPECT_EQ(report().back(), "Error: Connection refused");
    // The refused attempt did not reach this server, so its first connection is still to come.
    // That attempt did not reach the loop either, which is why one "##ws loop" is expected.
    connectOnce();
    EXPECT_EQ(countLines("##ws loop"), 1);
}

TEST_F(Lifecycle, SettingTheAddressWhileRunningKeepsTheConnection)
{
    connectOnce();
    onStrand([this] {
        radio->URI.requestSet("ws://nowhere.invalid/iq");
        radio->RemoteID.requestSet(9);
    });
    // A grant sent now is answered on the old connection, which shows that it is still being read.
    // The three texts before the answer are the request, the tune and the first subscription.
    server.sendText(grant(4));
    ASSERT_TRUE(server.waitForTexts(4));
    EXPECT_EQ(server.texts().at(3), R"({"cmd":"subscribeToIQ","RxID":4,"Enable":true})");
    EXPECT_TRUE(server.closeCodes().empty());
}

TEST_F(Lifecycle, AFullCommandRingDefersTheRetuneAndRefusesTheReceiver)
{
    test::LogCapture log;
    const std::size_t receivers = onStrand([this] {
        // Nothing is connected yet, so nothing drains the ring: 128 of the 130 tunes fit, and the
        // two that do not share a single log line.
        for (int i = 0; i < 130; ++i) radio->tune();
        radio->addReceiver(7200000);
        return radio->receivers.size();
    });
    EXPECT_EQ(log.count("wsproxy: command ring full, retune deferred"), 1);
    EXPECT_EQ(log.count("wsproxy: command ring full, receiver at 7200000 Hz not added"), 1);
    // A receiver whose request never left would take the next receiver's grant.
    EXPECT_EQ(receivers, 1u);
    // The 128 kept go out behind the add-receiver command, the subscription to
    // its grant among them, and once the ring has drained one more tune makes
    // up for those that did not fit.
    connectOnce();
    // The 2 are the add-receiver request and the subscription, the 128 are the stored tunes and
    // the 1 is the tune that makes up for the rest: 131 texts, 129 of them setFrequency.
    ASSERT_TRUE(eventually([&] { return server.texts().size() == 2 + 128 + 1; }));
    const auto texts = server.texts();
    // The stored tunes were written before the grant, so they name id 0.
    EXPECT_EQ(texts.at(1), R"({"cmd":"setFrequency","ID":0,"Frequency":14095600})");
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.find("setFrequency") != std::string::npos; }),
              129);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), R"({"cmd":"subscribeToIQ","RxID":1,"Enable":true})"), 1);
}

} // namespace
} // namespace vc
