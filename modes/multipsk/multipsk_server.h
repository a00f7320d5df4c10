#pragma once
// The TCP side of the MultiPSK bridge: one listening socket on one address (the
// loopback by default: the peer keys the transmitter, so it must not be open to
// the network) and at most one connection at a time, on the engine's network
// thread (ioService). Every completion runs on that thread and only hands over:
// bodies and connection changes go to the callbacks, which the mode turns into
// tasks on its own strand.
//
// send() may be called from any thread: frames go onto one write queue served
// on the network thread, so frames from different strands never interleave on
// the socket and each leaves whole and in order. IQ frames queued beyond about a
// second of 48 kHz IQ are dropped and counted, so a stalled peer cannot grow the
// queue without bound. Bodies handed over but not yet handled (bodyHandled())
// are limited: beyond 256 the server stops reading until the mode catches up,
// so a peer faster than the mode's strand is held back by TCP instead of
// overflowing the strand's queue (whose full ring drops tasks). close() is
// final; the server may outlive its mode while handlers still hold it.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "modes/multipsk/multipsk_protocol.h"

namespace vc::multipsk {

class server : public std::enable_shared_from_this<server> {
public:
    using messageHandler = std::function<void(std::vector<char>)>;
    using connectionHandler = std::function<void(bool)>;

    // Bytes of IQ frames the queue holds before it drops more: 1 s at 48 kHz.
    static constexpr std::size_t iqQueueLimit = 48000 * 4;

    // Listening on `address`:`port` (backlog 1, address reuse on); null, logged,
    // when the address does not parse or the port cannot be bound. Connections
    // are taken once start() is called.
    static std::shared_ptr<server> listen(const std::string& address, std::uint16_t port, messageHandler onMessage,
                                          connectionHandler onConnection);
    ~server();

    void start();
    void send(std::vector<char> frame, bool iq);
    void close();
    // The mode has handled one body the message handler was given; any thread.
    void bodyHandled();
    static constexpr int pendingLimit = 256;

    std::uint16_t port() const noexcept { return port_; }
    // Still accepting connections: not closed, no accept error.
    bool listening() const noexcept { return listening_.load(); }
    std::uint64_t droppedIqFrames() const noexcept { return droppedIq_.load(); }
    std::uint64_t sentFrames() const noexcept { return sent_.load(); }

private:
    server(messageHandler onMessage, connectionHandler onConnection);
    void accept();
    void read();
    void endConnection();
    void writeNext();

    boost::asio::ip::tcp::acceptor acceptor_;
    std::unique_ptr<boost::asio::ip::tcp::socket> socket_;
    messageHandler onMessage_;
    connectionHandler onConnection_;
    reader reader_;
    std::vector<char> readBuffer_ = std::vector<char>(maxBody);
    std::uint16_t port_ = 0;
    bool closed_ = false; // network thread only
    bool paused_ = false; // network thread only
    std::atomic<int> pending_{0};
    std::atomic<bool> listening_{true};

    std::mutex queueLock_;
    std::deque<std::pair<std::vector<char>, bool>> queue_;
    std::size_t queuedIq_ = 0;
    bool writing_ = false;
    std::atomic<std::uint64_t> droppedIq_{0};
    std::atomic<std::uint64_t> sent_{0};
};

} // namespace vc::multipsk
