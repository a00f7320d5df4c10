#pragma once
// One connection of the websocket radio to its IQ server, from the resolve to
// the close, run by a thread of its own on a private io_context: connect,
// handshake, ask for a receiver, then read messages, subscribing to each
// granted receiver and handing every IQ frame on, while the radio's commands go
// out as they are queued.
//
// Every operation is asynchronous on that context, so a stop needs no message
// from the server: stop() posts a close (code 1000) there, and the socket is
// shut when the server does not answer it within closeGrace; the thread then
// ends. The session reaches its radio only through a weak reference, so it may
// outlive the radio: once that is gone, frames and grants go nowhere and the
// session stops itself.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "radios/wsproxy/command_ring.h"
#include "radios/wsproxy/iq_frame.h"
#include "radios/wsproxy/ws_uri.h"

namespace vc {

// What a session reports to its radio, from the connection thread.
class wsSessionOwner {
public:
    virtual ~wsSessionOwner() = default;
    virtual void frameReceived(iqFrame frame) = 0;
    virtual void receiverGranted(std::int32_t id) = 0;
    // One line of the radio's standard-output report ("##ws connect", "Error: ...").
    virtual void statusLine(std::string_view line) = 0;
    // True while the radio's strand has more frames waiting than it should: the
    // session then leaves the next message in the socket, and TCP slows the server.
    virtual bool rxBacklogged() const = 0;
    // The session found the command ring empty (after its last write, or when
    // nudged with nothing waiting).
    virtual void commandsDrained() = 0;
};

class wsSession : public std::enable_shared_from_this<wsSession> {
public:
    // A message above this ends the connection: a frame is 4113 bytes, and the
    // bound also caps what permessage-deflate may inflate.
    static constexpr std::size_t maxMessageBytes = 64 * 1024;
    static constexpr auto closeGrace = std::chrono::milliseconds(50);
    static constexpr std::string_view userAgent = "Boost.Beast/330 websocket-client-coro";

    wsSession(std::weak_ptr<wsSessionOwner> owner, std::string uri, std::int32_t remoteId,
              std::shared_ptr<commandRing> commands);
    ~wsSession();
    wsSession(const wsSession&) = delete;
    wsSession& operator=(const wsSession&) = delete;

    // The connection thread's body: returns when the connection has ended.
    void run();
    // Any thread: close and end. Idempotent.
    void stop();
    // Any thread: commands were pushed onto the ring; send them.
    void commandsQueued();

private:
    using socketStream = boost::beast::tcp_stream;

    void onResolved(const boost::system::error_code& ec, const boost::asio::ip::tcp::resolver::results_type& found);
    void onConnected(const boost::system::error_code& ec);
    void onHandshake(const boost::system::error_code& ec);
    void readNext();
    void onRead(const boost::system::error_code& ec, std::size_t bytes);
    void handleText(std::string_view text);
    void handleBinary(const std::uint8_t* data, std::size_t size);
    void send(std::string text);
    void writeNext();
    void beginClose();
    // Ends the connection with its "Error: " line; `stage` goes to the log only.
    void fail(std::string_view stage, const boost::system::error_code& ec);
    void fail(std::string_view text, std::string_view stage);
    void shutSocket();
    void report(std::string_view line);
    void countMalformed(std::uint64_t& counter, std::string_view what);

    std::weak_ptr<wsSessionOwner> owner_;
    const wsUri uri_;
    const std::int32_t remoteId_;
    std::shared_ptr<commandRing> commands_;

    boost::asio::io_context io_;
    boost::asio::ip::tcp::resolver resolver_{io_};
    boost::beast::websocket::stream<socketStream> ws_{io_};
    boost::asio::steady_timer closeTimer_{io_};
    boost::asio::steady_timer backlogTimer_{io_};
    boost::beast::flat_buffer buffer_;

    // Connection thread only.
    bool open_ = false;    // handshake done, not yet closing
    bool ending_ = false;  // a stop or a failure: no more reads, writes or deliveries
    bool writing_ = false; // one write in flight at a time
    // Messages of the session itself (the add-receiver and subscribe commands)
    // and the one command of the ring being written.
    std::deque<std::string> outbox_;
    std::uint64_t wrongSize_ = 0;
    std::uint64_t wrongType_ = 0;
    std::uint64_t badCentre_ = 0;
    std::uint64_t nonFiniteFrames_ = 0;
};

} // namespace vc
