#include "radios/wsproxy/ws_session.h"

#include <exception>

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>

#include "radios/wsproxy/ws_commands.h"
#include "frame/runtime/engine_log.h"

namespace vc {

namespace websocket = boost::beast::websocket;
using boost::system::error_code;

// Handlers capture `this`: they run only inside run(), whose caller holds the
// session, and a handler still queued when run() has returned is destroyed unrun.

wsSession::wsSession(std::weak_ptr<wsSessionOwner> owner, std::string uri, std::int32_t remoteId,
                     std::shared_ptr<commandRing> commands)
    : owner_(std::move(owner)), uri_(parseUri(uri)), remoteId_(remoteId), commands_(std::move(commands))
{
}

wsSession::~wsSession() = default;

void wsSession::run()
{
    if (uri_.host.empty()) {
        fail("no host in the URI", "parse");
        return;
    }
    resolver_.async_resolve(uri_.host, uri_.portOrDefault(),
                            [this](const error_code& ec, const boost::asio::ip::tcp::resolver::results_type& found) {
                                onResolved(ec, found);
                            });
    try {
        io_.run();
    } catch (const std::exception& e) {
        ending_ = true;
        report(std::string("Error: ") + e.what());
        engineLog().error("wsproxy connection: {}", e.what());
    }
}

void wsSession::stop()
{
    boost::asio::post(io_, [this] { beginClose(); });
}

void wsSession::commandsQueued()
{
    boost::asio::post(io_, [this] { writeNext(); });
}

void wsSession::onResolved(const error_code& ec, const boost::asio::ip::tcp::resolver::results_type& found)
{
    if (ending_) return;
    if (ec) return fail("resolve", ec);
    boost::beast::get_lowest_layer(ws_).async_connect(
        found, [this](const error_code& e, const boost::asio::ip::tcp::endpoint&) { onConnected(e); });
}

void wsSession::onConnected(const error_code& ec)
{
    if (ending_) return;
    if (ec) return fail("connect", ec);
    report("##ws connect");
    // Commands are small and leave one at a time: without this a retune waits
    // for the server's delayed ACK of the previous one (40 ms on Linux).
    error_code ignored;
    boost::beast::get_lowest_layer(ws_).socket().set_option(boost::asio::ip::tcp::no_delay(true), ignored);

    websocket::permessage_deflate deflate;
    deflate.client_enable = true;
    ws_.set_option(deflate);
    ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
        request.set(boost::beast::http::field::user_agent, boost::beast::string_view(userAgent.data(), userAgent.size()));
    }));
    ws_.read_message_max(maxMessageBytes);
    ws_.async_handshake(uri_.host + ":" + uri_.portOrDefault(), uri_.target(),
                        [this](const error_code& e) { onHandshake(e); });
}

void wsSession::onHandshake(const error_code& ec)
{
    if (ending_) return;
    if (ec) return fail("handshake", ec);
    open_ = true;
    ws_.text(true);
    send(addReceiverCommand(remoteId_));
    report("##ws loop");
    readNext();
}

void wsSession::readNext()
{
    if (ending_) return;
    if (const auto owner = owner_.lock(); owner && owner->rxBacklogged()) {
        backlogTimer_.expires_after(std::chrono::milliseconds(1));
        backlogTimer_.async_wait([this](const error_code& ec) {
            if (!ec) readNext();
        });
        return;
    }
    ws_.async_read(buffer_, [this](const error_code& ec, std::size_t bytes) { onRead(ec, bytes); });
}

void wsSession::onRead(const error_code& ec, std::size_t)
{
    if (ending_) return;
    if (ec) return fail("read", ec);
    const auto data = buffer_.cdata();
    if (ws_.got_text())
        handleText(std::string_view(static_cast<const char*>(data.data()), data.size()));
    else
        handleBinary(static_cast<const std::uint8_t*>(data.data()), data.size());
    buffer_.consume(buffer_.size());
    readNext();
}

void wsSession::handleText(std::string_view text)
{
    const serverReply reply = parseServerText(text);
    if (reply.what == serverReply::kind::invalid) return fail(reply.error, "server text");
    if (reply.what != serverReply::kind::granted) return;
    const auto owner = owner_.lock();
    if (!owner) return beginClose();
    owner->receiverGranted(reply.id);
    send(subscribeCommand(reply.id));
}

void wsSession::handleBinary(const std::uint8_t* data, std::size_t size)
{
    iqFrame frame;
    switch (parseIqFrame(data, size, frame)) {
    case iqFrame::status::ok: break;
    case iqFrame::status::wrongSize: return countMalformed(wrongSize_, describe(iqFrame::status::wrongSize));
    case iqFrame::status::wrongType: return countMalformed(wrongType_, describe(iqFrame::status::wrongType));
    case iqFrame::status::badCentre: return countMalformed(badCentre_, describe(iqFrame::status::badCentre));
    }
    if (frame.nonFinite != 0) countMalformed(nonFiniteFrames_, "IQ frame with NaN or infinite samples, taken as 0");
    const auto owner = owner_.lock();
    if (!owner) return beginClose();
    owner->frameReceived(std::move(frame));
}

void wsSession::countMalformed(std::uint64_t& counter, std::string_view what)
{
    // A server that sends only such messages would otherwise fill the log at the frame rate.
    if (++counter % 1000 == 1) engineLog().warn("wsproxy: {} ({} so far), dropped", what, counter);
}

void wsSession::send(std::string text)
{
    outbox_.push_back(std::move(text));
    writeNext();
}

void wsSession::writeNext()
{
    if (writing_ || !open_) return;
    // The session's own messages first, then the radio's, taken off the ring one
    // at a time: a server that reads slowly holds at most the ring's 128 waiting
    // commands, and the strand learns of the excess as a full ring.
    if (outbox_.empty()) {
        std::string* command = commands_->front();
        if (command == nullptr) {
            // Every look at an empty ring tells the radio, including the one its
            // own nudge brings after a push that found the ring full: a retune
            // deferred then is never left waiting for a drain that already passed.
            if (auto owner = owner_.lock()) owner->commandsDrained();
            return;
        }
        outbox_.push_back(std::move(*command));
        commands_->popFront();
    }
    writing_ = true;
    ws_.async_write(boost::asio::buffer(outbox_.front()), [this](const error_code& ec, std::size_t) {
        writing_ = false;
        if (ec) {
            if (!ending_) fail("write", ec);
            return;
        }
        outbox_.pop_front();
        writeNext();
    });
}

void wsSession::beginClose()
{
    if (ending_) return;
    ending_ = true;
    resolver_.cancel();
    backlogTimer_.cancel();
    if (!open_) return shutSocket();
    open_ = false;
    // A server that never answers the close must not hold the thread.
    closeTimer_.expires_after(closeGrace);
    closeTimer_.async_wait([this](const error_code& ec) {
        if (!ec) shutSocket();
    });
    ws_.async_close(websocket::close_code::normal, [this](const error_code&) {
        closeTimer_.cancel();
        report("##ws closed");
        shutSocket();
    });
}

void wsSession::fail(std::string_view stage, const error_code& ec) { fail(ec.message(), stage); }

void wsSession::fail(std::string_view text, std::string_view stage)
{
    if (ending_) return;
    ending_ = true;
    open_ = false;
    engineLog().error("wsproxy connection ends at {}: {}", stage, text);
    report(std::string("Error: ").append(text));
    shutSocket();
}

void wsSession::shutSocket()
{
    error_code ignored;
    resolver_.cancel();
    backlogTimer_.cancel();
    closeTimer_.cancel();
    auto& socket = boost::beast::get_lowest_layer(ws_).socket();
    if (socket.is_open()) {
        socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }
}

void wsSession::report(std::string_view line)
{
    if (const auto owner = owner_.lock()) owner->statusLine(line);
    else engineLog().info("wsproxy: {}", line);
}

} // namespace vc
