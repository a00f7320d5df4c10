#pragma once
// The one UDP socket of an HPSDR radio. Connected (protocol 1): the radio's port
// 1024 is the only peer, so the kernel drops datagrams from anyone else.
// Unconnected (protocol 2): bound to a port of the system's choosing, sending to
// several ports of the board.
//
// Threads. Every completion runs on the engine's network thread; each received
// datagram goes, in a buffer of its own, to the owner's strand as a sequenced
// task, so that all protocol work happens there. Sends are called from the
// owner's strand and handed to the network thread, which alone touches the
// socket once it is open; the two send counters are the only state both sides
// share.
//
// Lifetime. Shared-owned: every pending operation holds the endpoint, so the
// owner may close it in the middle of a receive. close() cancels what is
// pending; a completion that comes back cancelled ends its loop quietly.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "dsp/buffer/buff.h"
#include "frame/objects/async_object.h"

namespace vc {

class udpComms : public std::enable_shared_from_this<udpComms> {
public:
    using receiveCallback = std::function<void(buff<char>)>;
    using receiveFromCallback = std::function<void(buff<char>, boost::asio::ip::udp::endpoint)>;

    static constexpr int receiveBufferBytes = 130048;
    static constexpr int maxOutstandingSends = 101;

    // `receiveSize` bytes are read of every datagram; a longer one arrives cut.
    static std::shared_ptr<udpComms> create(int receiveSize);
    ~udpComms();
    udpComms(const udpComms&) = delete;
    udpComms& operator=(const udpComms&) = delete;

    // Owner's strand. Connects to `peer` and starts receiving; every datagram runs
    // `callback` on `owner`'s strand ("handle_receive"). A failure is logged
    // ("connect error {}"), returned, and leaves the endpoint closed, so that a
    // later call may try again.
    std::error_code connect(const boost::asio::ip::udp::endpoint& peer, receiveCallback callback,
                            std::weak_ptr<asyncObject> owner);
    // Owner's strand. Binds 0.0.0.0 on a port the system picks, asks the kernel
    // for `bufferBytes` of receive buffer (it grants at most net.core.rmem_max)
    // and starts receiving; datagrams run `callback` with their sender
    // ("handle_receive_from"). A failure is logged ("open error {}"), returned,
    // and leaves the endpoint closed.
    std::error_code open(receiveFromCallback callback, std::weak_ptr<asyncObject> owner,
                         int bufferBytes = receiveBufferBytes);
    // The bound local port (0 before the first connect or open).
    std::uint16_t localPort() const noexcept { return port_.load(std::memory_order_relaxed); }

    // Connected form. Fire and forget; at 101 sends outstanding the packet is
    // dropped and false comes back (logged for the first drop and every
    // thousandth after, since a stalled socket would otherwise flood the log).
    bool send(buff<char> packet);
    // Unconnected form; no cap. A failed send is counted and logged (" send
    // error ..."), the first and every thousandth.
    void sendTo(buff<char> packet, const boost::asio::ip::udp::endpoint& destination);

    // Cancels everything pending and closes the socket; no packet is sent.
    void close();

    bool isOpen() const noexcept { return open_.load(std::memory_order_acquire); }
    std::int32_t sendsIssued() const noexcept { return issued_.load(std::memory_order_relaxed); }
    std::int32_t sendsCompleted() const noexcept { return completed_.load(std::memory_order_relaxed); }
    std::uint64_t sendsDropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }
    // Unconnected sends handed over and not yet completed (any thread).
    std::int64_t sendsToPending() const noexcept
    {
        return sendsToIssued_.load(std::memory_order_acquire) - sendsToCompleted_.load(std::memory_order_acquire);
    }
    // Failed unconnected sends so far (any thread).
    std::uint64_t sendToErrors() const noexcept { return sendToErrors_.load(std::memory_order_relaxed); }
    // Receive errors seen so far, logged the first and every thousandth (any thread).
    std::uint64_t receiveErrors() const noexcept { return receiveErrors_.load(std::memory_order_relaxed); }

private:
    explicit udpComms(int receiveSize);

    void startReceive();
    void handleReceive(const boost::system::error_code& error, std::size_t bytes);
    void startReceiveFrom();
    void handleReceiveFrom(const boost::system::error_code& error, std::size_t bytes);
    // The first `bytes` of the current buffer to the owner's strand as `task`,
    // where `call(*this, datagram)` runs while the owner lives.
    template <class Call>
    void handOver(std::size_t bytes, const char* task, Call call);
    // A receive error ends the loop only when cancelled or closed; otherwise it
    // re-arms through `rearm`, after a back-off when the error keeps coming back.
    void receiveFailed(const boost::system::error_code& error, void (udpComms::*rearm)());
    void retryLater(void (udpComms::*rearm)());
    void notePort();
    void handleSend(const boost::system::error_code& error);
    void sendToDone(const boost::system::error_code& error);

    const int receiveSize_;
    boost::asio::ip::udp::socket socket_;
    boost::asio::steady_timer backOff_;
    boost::asio::ip::udp::endpoint sender_;
    buff<char> current_;
    receiveCallback onReceive_;
    receiveFromCallback onReceiveFrom_;
    std::weak_ptr<asyncObject> owner_;
    std::atomic<bool> open_{false};
    std::atomic<bool> closing_{false};
    std::atomic<std::int32_t> issued_{0};
    std::atomic<std::int32_t> completed_{0};
    std::atomic<std::uint64_t> receiveErrors_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> sendToErrors_{0};
    std::atomic<std::int64_t> sendsToIssued_{0};
    std::atomic<std::int64_t> sendsToCompleted_{0};
    std::atomic<std::uint16_t> port_{0};
    // Network thread only.
    int consecutiveErrors_ = 0;
};

} // namespace vc
