// The radio's UDP endpoint against plain sockets on the loop-back: what it
// delivers, what it refuses, and how it survives errors and teardown.
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "core/net/udp_comms.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/io_service.h"
#include "frame/runtime/thread_pool.h"
#include "support/log_capture.h"

namespace vc::test {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

// Each test connects or opens `comms` with a callback and drives it from `peer`, a blocking socket
// on its own context. Callbacks run on other threads, so `lock` guards `sizes` and `threads`, and
// tests poll for a result instead of expecting it at once.
struct Comms : ::testing::Test {
    sothreadPool pool{2};
    // The owner's task holds a pointer to `pool`, so `pool` is declared first and therefore
    // destroyed after it.
    std::shared_ptr<asyncObject> owner = std::make_shared<asyncObject>(std::make_shared<syncTask>(&pool));
    asio::io_context peerContext;
    // Port 0 lets the system pick a free port, so tests read it back through `local_endpoint()`.
    udp::socket peer{peerContext, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    std::shared_ptr<udpComms> comms = udpComms::create(1032);

    std::mutex lock;
    std::vector<std::uint32_t> sizes;
    std::vector<std::thread::id> threads;

    // The callback captures the fixture by pointer and records the size and the thread of each
    // datagram, in delivery order.
    udpComms::receiveCallback recorder()
    {
        return [this](buff<char> d) {
            std::lock_guard guard(lock);
            sizes.push_back(d.size());
            threads.push_back(std::this_thread::get_id());
        };
    }
    std::size_t received()
    {
        std::lock_guard guard(lock);
        return sizes.size();
    }
    // Polls every 500 microseconds and gives up after 10 seconds. Predicates here often take a
    // mutex themselves, so the caller must not hold that mutex while waiting.
    template <class Pred>
    static bool eventually(Pred p)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!p()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return true;
    }
    // Where the endpoint is, as the peer sees it.
    udp::endpoint commsEndpoint() { return {asio::ip::make_address("127.0.0.1"), comms->localPort()}; }
    // Dereferences `comms`, so a test that drops it has to put another one in its place.
    ~Comms() override { comms->close(); }
};

TEST_F(Comms, DatagramsArriveWholeOrCutAtTheReceiveSizeOnTheOwnersStrand)
{
    // `connect` returns an error that tests true on failure, hence ASSERT_FALSE for success.
    ASSERT_FALSE(comms->connect(peer.local_endpoint(), recorder(), owner));
    const std::vector<char> small(1032, 'a'), big(1500, 'b'), tiny(3, 'c');
    // With a receive size of 1032, the 1500-byte datagram is delivered as 1032 bytes and its tail
    // is lost rather than arriving as a second piece; the 3-byte one is not padded.
    for (const auto* d : {&small, &big, &tiny}) peer.send_to(asio::buffer(*d), commsEndpoint());
    ASSERT_TRUE(eventually([&] { return received() == 3; }));
    std::lock_guard guard(lock);
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{1032, 1032, 3}));
    // Delivery has to leave the network thread: the callback runs through the owner's task on the
    // pool.
    for (const auto& t : threads) EXPECT_NE(t, ioService::instance().threadId());
}

TEST_F(Comms, OnlyTheConnectedPeerIsHeard)
{
    ASSERT_FALSE(comms->connect(peer.local_endpoint(), recorder(), owner));
    udp::socket stranger(peerContext, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // The stranger sends first, so its datagram would normally show up before the peer's if it
    // were let through.
    stranger.send_to(asio::buffer(std::string(1032, 's')), commsEndpoint());
    peer.send_to(asio::buffer(std::string(1032, 'p')), commsEndpoint());
    ASSERT_TRUE(eventually([&] { return received() == 1; }));
    // The count may reach 1 before a wrongly accepted datagram is delivered; the pause gives a
    // second one time to appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(received(), 1u);
}

TEST_F(Comms, AFailedConnectIsLoggedLeavesItClosedAndALaterConnectSucceeds)
{
    LogCapture log;
    // Linux refuses to connect a UDP socket to the broadcast address without SO_BROADCAST.
    const auto error = comms->connect({asio::ip::address_v4::broadcast(), 1024}, recorder(), owner);
    ASSERT_TRUE(error);
    EXPECT_FALSE(comms->isOpen());
    EXPECT_EQ(log.count("connect error " + boost::system::error_code(error.value(), boost::system::system_category()).message()), 1);
    // A send on the closed endpoint reports false, and the same object can then be connected
    // again.
    EXPECT_FALSE(comms->send(buff<char>(64, '\0')));
    ASSERT_FALSE(comms->connect(peer.local_endpoint(), recorder(), owner));
    EXPECT_TRUE(comms->send(buff<char>(64, '\0')));
    std::array<char, 100> in{};
    EXPECT_EQ(peer.receive(asio::buffer(in)), 64u);
}

TEST_F(Comms, AtOneHundredAndOneSendsOutstandingTheNextIsDroppedAndLogged)
{
    LogCapture log;
    ASSERT_FALSE(comms->connect(peer.local_endpoint(), recorder(), owner));
    // Hold the network thread so that no send completes.
    std::promise<void> release;
    std::promise<void> held;
    // The handler occupies the network thread until `release` is set. Waiting on `held` ensures
    // that it is already running before the first send is queued.
    asio::post(ioService::instance().context(), [&] {
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    // k runs from 0 to 100, so 101 sends are accepted with none completed, and the 102nd is the
    // one refused.
    for (int k = 0; k < 101; ++k) ASSERT_TRUE(comms->send(buff<char>(64, '\0'))) << k;
    EXPECT_FALSE(comms->send(buff<char>(64, '\0')));
    EXPECT_EQ(log.count("no send 101 0"), 1);
    release.set_value();
    // The refused send never counts as completed, so the total stops at 101; once the backlog has
    // drained, sending works again.
    ASSERT_TRUE(eventually([&] { return comms->sendsCompleted() == 101; }));
    EXPECT_TRUE(comms->send(buff<char>(64, '\0')));
}

TEST_F(Comms, APortUnreachableIsLoggedAndTheEndpointKeepsReceiving)
{
    LogCapture log;
    // A port nobody listens on: the first send comes back as connection refused.
    udp::endpoint off;
    {
        // Binding to port 0 finds a free port, and the end of the scope closes the socket so that
        // nobody listens there.
        udp::socket probe(peerContext, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        off = probe.local_endpoint();
    }
    // Connecting a UDP socket exchanges no packets, so it succeeds even with no listener; the
    // refusal surfaces later, on the pending receive.
    ASSERT_FALSE(comms->connect(off, recorder(), owner));
    ASSERT_TRUE(comms->send(buff<char>(64, '\0')));
    ASSERT_TRUE(eventually([&] { return comms->receiveErrors() >= 1; }));
    EXPECT_EQ(log.count("comms error Connection refused"), 1);
    // The board comes up on that port and is heard.
    udp::socket board(peerContext, off);
    // The board must send from the very port `comms` is connected to, or the datagram would be
    // filtered out. Its arrival shows that receiving was started again after the error.
    board.send_to(asio::buffer(std::string(1032, 'x')), commsEndpoint());
    ASSERT_TRUE(eventually([&] { return received() == 1; }));
}

TEST_F(Comms, ClosingWithAReceivePendingAndDroppingEveryReferenceIsQuiet)
{
    LogCapture log;
    ASSERT_FALSE(comms->connect(peer.local_endpoint(), recorder(), owner));
    // The weak pointer observes destruction without prolonging the endpoint's life. Expiry is
    // polled because a pending operation can hold a reference until its handler has finished.
    const std::weak_ptr<udpComms> watch = comms;
    comms->close();
    comms.reset();
    ASSERT_TRUE(eventually([&] { return watch.expired(); }));
    // The receive cancelled by `close` must not be logged as an error.
    EXPECT_TRUE(log.lines().empty());
    // The fixture's destructor calls `close` on `comms`, which would be null here otherwise.
    comms = udpComms::create(1032);
}

TEST_F(Comms, TheUnconnectedFormHearsAnySenderAndSendsToAnyPort)
{
    std::mutex m;
    std::vector<udp::endpoint> senders;
    ASSERT_FALSE(comms->open(
        [&](buff<char> d, udp::endpoint from) {
            std::lock_guard guard(m);
            // The peer's 1500 bytes are cut to 1032 and so pass this check, as do the other
            // socket's 1032.
            if (d.size() == 1032) senders.push_back(from);
        },
        owner));
    ASSERT_NE(comms->localPort(), 0);
    udp::socket other(peerContext, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    peer.send_to(asio::buffer(std::string(1500, 'p')), commsEndpoint());
    other.send_to(asio::buffer(std::string(1032, 'o')), commsEndpoint());
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(m);
        // `senders` is filled on another thread, so even the polling predicate reads it under `m`.
        return senders.size() == 2;
    }));
    {
        std::lock_guard guard(m);
        EXPECT_EQ(senders[0].port(), peer.local_endpoint().port());
        EXPECT_EQ(senders[1].port(), other.local_endpoint().port());
    }
    comms->sendTo(buff<char>(60, 'z'), other.local_endpoint());
    std::array<char, 100> in{};
    EXPECT_EQ(other.receive(asio::buffer(in)), 60u);
}

TEST_F(Comms, AnUnconnectedSendThatFailsIsLoggedAndCounted)
{
    LogCapture log;
    ASSERT_FALSE(comms->open([](buff<char>, udp::endpoint) {}, owner));
    // Without SO_BROADCAST the kernel refuses a send to the broadcast address.
    comms->sendTo(buff<char>(60, 'z'), {asio::ip::address_v4::broadcast(), 1024});
    comms->sendTo(buff<char>(60, 'z'), {asio::ip::address_v4::broadcast(), 1024});
    ASSERT_TRUE(eventually([&] { return comms->sendToErrors() == 2; }));
    // Both failures are counted, but the repeated error gives only one log line.
    EXPECT_EQ(log.count(" send error Permission denied system 13"), 1);
}

} // namespace
} // namespace vc::test
