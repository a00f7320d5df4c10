/*
 * Serves one peer at a time. listen() binds at once, so the caller learns of a failure and can try
 * another port; start() posts the first accept, and from there accept(), read() and writeNext()
 * re-arm from their completion handlers. Each pending operation holds a shared pointer, so the
 * server lives until its last handler has run. send(), bodyHandled() and close() are called from
 * other strands, so they post their socket work to the io context.
 */
#include "modes/multipsk/multipsk_server.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "frame/runtime/engine_log.h"
#include "frame/runtime/io_service.h"

namespace vc::multipsk {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

server::server(messageHandler onMessage, connectionHandler onConnection)
    : acceptor_(ioService::instance().context()), onMessage_(std::move(onMessage)),
      onConnection_(std::move(onConnection))
{
}

server::~server() = default;

std::shared_ptr<server> server::listen(const std::string& address, std::uint16_t port, messageHandler onMessage,
                                       connectionHandler onConnection)
{
    boost::system::error_code ec;
    const auto ip = asio::ip::make_address(address, ec);
    if (ec) {
        engineLog().error("multipsk address {} refused: {}", address, ec.message());
        return nullptr;
    }
    std::shared_ptr<server> s(new server(std::move(onMessage), std::move(onConnection)));
    const tcp::endpoint endpoint(ip, port);
    // Each step runs only if the one before succeeded, so ec still holds the first failure when it
    // is logged.
    s->acceptor_.open(endpoint.protocol(), ec);
    if (!ec) s->acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) s->acceptor_.bind(endpoint, ec);
    if (!ec) s->acceptor_.listen(1, ec);
    if (ec) {
        engineLog().error("listen err {} {}:{}", ec.message(), address, port);
        return nullptr;
    }
    s->port_ = s->acceptor_.local_endpoint(ec).port();
    return s;
}

void server::start()
{
    auto self = shared_from_this();
    asio::post(ioService::instance().context(), [self] { self->accept(); });
}

void server::close()
{
    auto self = shared_from_this();
    // Cleared before the posted part runs, so listening() can turn false while the port is still
    // bound.
    listening_.store(false);
    asio::post(ioService::instance().context(), [self] {
        // Set before the sockets close: the handlers aborted by the close see it and return,
        // without logging an error or accepting again.
        self->closed_ = true;
        boost::system::error_code ec;
        self->acceptor_.close(ec);
        if (self->socket_) self->socket_->close(ec);
    });
}

void server::accept()
{
    if (closed_) return;
    socket_ = std::make_unique<tcp::socket>(ioService::instance().context());
    auto self = shared_from_this();
    acceptor_.async_accept(*socket_, [self](const boost::system::error_code& ec) {
        if (self->closed_) return;
        if (ec) {
            engineLog().error("tcp accept err {}", ec.message());
            self->listening_.store(false);
            return;
        }
        // Frames are far below the loopback's segment size: with Nagle's wait on
        // the peer's delayed acknowledgement each could sit 40 ms (about 700
        // frames a second in all, where 48 kHz IQ needs 94).
        boost::system::error_code nodelay;
        self->socket_->set_option(tcp::no_delay(true), nodelay);
        // Half a frame left from the last peer must not run into this stream. onConnection_(true)
        // precedes read(), so the connection is announced ahead of its first body.
        self->reader_.reset();
        self->paused_ = false;
        self->onConnection_(true);
        self->read();
        // Frames queued while no peer was connected are still in queue_; this sends them.
        self->writeNext();
    });
}

void server::read()
{
    auto self = shared_from_this();
    socket_->async_read_some(asio::buffer(readBuffer_), [self](const boost::system::error_code& ec, std::size_t n) {
        if (self->closed_) return;
        if (ec) {
            engineLog().error("tcp read err {}", ec.message());
            self->endConnection();
            return;
        }
        const auto st = self->reader_.feed(std::span<const char>(self->readBuffer_.data(), n),
                                           [&self](std::vector<char> body) {
                                               self->pending_.fetch_add(1);
                                               self->onMessage_(std::move(body));
                                           });
        if (st == reader::status::dropped) {
            engineLog().error("{}", self->reader_.why());
            engineLog().error("multipsk connection dropped: the stream cannot be framed");
            self->endConnection();
            return;
        }
        // Bodies are handled on another strand and may pile up. Not arming a read here lets TCP
        // flow control hold the peer back until bodyHandled() resumes it.
        if (self->pending_.load() >= pendingLimit) {
            self->paused_ = true;
            return;
        }
        self->read();
    });
}

void server::bodyHandled()
{
    // fetch_sub returns the old value, hence the - 1. Reading resumes only at half the limit, so
    // it does not stop and start with every body.
    if (pending_.fetch_sub(1) - 1 > pendingLimit / 2) return;
    auto self = shared_from_this();
    asio::post(ioService::instance().context(), [self] {
        // Several of these may be posted in a row; the first clears paused_, so a second read is
        // not started beside it.
        if (!self->paused_ || self->closed_ || !self->socket_ || !self->socket_->is_open()) return;
        self->paused_ = false;
        self->read();
    });
}

void server::endConnection()
{
    boost::system::error_code ec;
    socket_->close(ec);
    {
        std::lock_guard guard(queueLock_);
        // What was queued for the lost peer must not reach the next one. The down event is also
        // reported before accept(), so it cannot come after the next up event.
        queue_.clear();
        queuedIq_ = 0;
    }
    onConnection_(false);
    accept();
}

void server::send(std::vector<char> frame, bool iq)
{
    {
        std::lock_guard guard(queueLock_);
        // Only IQ counts against the limit; replies and commands are queued even when the IQ
        // backlog is full.
        if (iq && queuedIq_ + frame.size() > iqQueueLimit) {
            droppedIq_.fetch_add(1);
            return;
        }
        if (iq) queuedIq_ += frame.size();
        queue_.emplace_back(std::move(frame), iq);
    }
    auto self = shared_from_this();
    asio::post(ioService::instance().context(), [self] { self->writeNext(); });
}

void server::writeNext()
{
    // One write at a time, since overlapping async_write calls on a socket could mix their bytes.
    // A frame arriving meanwhile waits for the handler, which calls this again.
    if (closed_ || writing_ || !socket_ || !socket_->is_open()) return;
    std::shared_ptr<std::vector<char>> bytes;
    {
        std::lock_guard guard(queueLock_);
        if (queue_.empty()) return;
        bytes = std::make_shared<std::vector<char>>(std::move(queue_.front().first));
        // Uses the size of the new vector, as the queue entry has been moved from.
        if (queue_.front().second) queuedIq_ -= bytes->size();
        queue_.pop_front();
    }
    writing_ = true;
    auto self = shared_from_this();
    // asio::buffer only refers to the bytes, so the handler holds the shared pointer to keep them
    // alive until the write ends.
    asio::async_write(*socket_, asio::buffer(*bytes), [self, bytes](const boost::system::error_code& ec, std::size_t) {
        self->writing_ = false;
        if (ec) {
            engineLog().error("tcp write err {}", ec.message());
            return;
        }
        self->sent_.fetch_add(1);
        self->writeNext();
    });
}

} // namespace vc::multipsk
