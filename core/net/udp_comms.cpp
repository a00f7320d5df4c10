/*
 * Moves datagrams between one UDP socket on the network thread and an owner on its strand. connect
 * or open prepares the socket on the caller's thread and then posts the first receive; from there
 * each completion hands its datagram over and arms the next receive, so one receive at a time uses
 * the buffer and the sender address and neither needs a lock. Sends travel the other way: they are
 * counted, posted to the network thread and counted again on completion. close sets a flag that is
 * not cleared again, so a closed endpoint cannot restart its loop.
 */
#include "core/net/udp_comms.h"

#include <chrono>
#include <exception>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include "frame/objects/set_item.h"
#include "frame/runtime/engine_log.h"
#include "frame/runtime/io_service.h"

namespace vc {

namespace {

namespace asio = boost::asio;

// A board that is off answers every packet with a port-unreachable error; one
// line per thousand keeps the log readable while it stays off.
constexpr int logEveryNthError = 1000;
// At 10 ms a retry, a lasting error comes back at most about 100 times a second, which with one
// log line per thousand means a line every ten seconds or so.
constexpr auto repeatedErrorBackOff = std::chrono::milliseconds(10);

std::error_code toStd(const boost::system::error_code& e) { return std::error_code(e.value(), std::system_category()); }

} // namespace

// The constructor is private because shared_from_this needs an object that a shared_ptr already
// owns; for the same reason make_shared cannot be used here.
std::shared_ptr<udpComms> udpComms::create(int receiveSize)
{
    return std::shared_ptr<udpComms>(new udpComms(receiveSize));
}

udpComms::udpComms(int receiveSize)
    : receiveSize_(receiveSize), socket_(ioService::instance().context()), backOff_(ioService::instance().context()),
      sender_(asio::ip::udp::v4(), 0)
{
}

udpComms::~udpComms() = default;

std::error_code udpComms::connect(const asio::ip::udp::endpoint& peer, receiveCallback callback,
                                  std::weak_ptr<asyncObject> owner)
{
    // Nothing is pending on a closed socket, so the network thread is not using it.
    boost::system::error_code error;
    if (!socket_.is_open()) socket_.open(peer.protocol(), error);
    // Connecting a UDP socket sends nothing; it fixes the peer and gives the socket its local
    // port, which notePort reads further down.
    if (!error) socket_.connect(peer, error);
    if (!error) socket_.set_option(asio::socket_base::receive_buffer_size(receiveBufferBytes), error);
    if (error) {
        engineLog().error("connect error {}", error.message());
        boost::system::error_code ignored;
        // Closing after a partial set-up lets the next attempt begin with a fresh open.
        socket_.close(ignored);
        return toStd(error);
    }
    // Callback and owner are plain members that the network thread reads, so they must be in place
    // before the first receive is posted, and must not be replaced while a loop runs.
    onReceive_ = std::move(callback);
    owner_ = std::move(owner);
    notePort();
    open_.store(true, std::memory_order_release);
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->startReceive(); });
    return {};
}

std::error_code udpComms::open(receiveFromCallback callback, std::weak_ptr<asyncObject> owner, int bufferBytes)
{
    boost::system::error_code error;
    if (!socket_.is_open()) socket_.open(asio::ip::udp::v4(), error);
    if (!error) socket_.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0), error);
    if (!error) socket_.set_option(asio::socket_base::receive_buffer_size(bufferBytes), error);
    if (error) {
        engineLog().error("open error {}", error.message());
        boost::system::error_code ignored;
        socket_.close(ignored);
        return toStd(error);
    }
    onReceiveFrom_ = std::move(callback);
    owner_ = std::move(owner);
    notePort();
    open_.store(true, std::memory_order_release);
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->startReceiveFrom(); });
    return {};
}

void udpComms::notePort()
{
    // Read while the caller still owns the socket: later only the network thread touches it.
    boost::system::error_code error;
    const auto local = socket_.local_endpoint(error);
    port_.store(error ? 0 : local.port(), std::memory_order_relaxed);
}

void udpComms::close()
{
    // The flag goes up at once on the calling thread, so a handler that runs before the posted
    // task already stops re-arming. Further calls return here.
    if (closing_.exchange(true)) return;
    asio::post(socket_.get_executor(), [self = shared_from_this()] {
        self->open_.store(false, std::memory_order_release);
        boost::system::error_code ignored;
        // The cancelled wait reports an error and does not re-arm. If the timer had already
        // expired, the closing check at the start of the receive ends the loop instead.
        self->backOff_.cancel();
        self->socket_.close(ignored);
    });
}

// Runs on the network thread. The queued task holds the owner only weakly: a datagram whose owner
// has gone before queueing or before the task runs is dropped, and a waiting datagram does not
// prolong the owner's life.
template <class Call>
void udpComms::handOver(std::size_t bytes, const char* task, Call call)
{
    // A datagram has arrived, so the next error counts as a first one again and re-arms without
    // waiting.
    consecutiveErrors_ = 0;
    try {
        const buff<char> datagram = current_.slice(0, static_cast<std::uint32_t>(bytes));
        if (const auto owner = owner_.lock())
            owner->queueSeq(setItem(
                [self = shared_from_this(), weak = owner_, datagram, call] {
                    if (const auto alive = weak.lock()) call(*self, datagram);
                },
                task));
    } catch (const std::exception& e) {
        // Dropped like any datagram that cannot be taken; the loop goes on.
        engineLog().error("comms error {}", e.what());
    }
}

void udpComms::startReceive()
{
    if (closing_.load(std::memory_order_acquire)) return;
    // Nothing may leave a handler: a receive not re-armed would leave the radio deaf for good.
    try {
        // A new buffer for each receive, because the previous datagram may still be waiting on the
        // owner's strand and must not be overwritten.
        current_ = buff<char>(static_cast<std::uint32_t>(receiveSize_));
        socket_.async_receive(asio::buffer(current_.data(), current_.size()),
                              [self = shared_from_this()](const boost::system::error_code& e, std::size_t n) {
                                  self->handleReceive(e, n);
                              });
    } catch (const std::exception& e) {
        engineLog().error("comms error {}", e.what());
        retryLater(&udpComms::startReceive);
    }
}

void udpComms::handleReceive(const boost::system::error_code& error, std::size_t bytes)
{
    // message_size means the datagram was longer than the buffer; the part that fitted is passed
    // on as a normal datagram.
    if (error && error != asio::error::message_size) {
        receiveFailed(error, &udpComms::startReceive);
        return;
    }
    // The hand-over has to come before the re-arm, which replaces current_.
    handOver(bytes, "handle_receive", [](udpComms& self, const buff<char>& d) { self.onReceive_(d); });
    startReceive();
}

void udpComms::startReceiveFrom()
{
    if (closing_.load(std::memory_order_acquire)) return;
    try {
        current_ = buff<char>(static_cast<std::uint32_t>(receiveSize_));
        socket_.async_receive_from(asio::buffer(current_.data(), current_.size()), sender_,
                                   [self = shared_from_this()](const boost::system::error_code& e, std::size_t n) {
                                       self->handleReceiveFrom(e, n);
                                   });
    } catch (const std::exception& e) {
        engineLog().error("comms error {}", e.what());
        retryLater(&udpComms::startReceiveFrom);
    }
}

void udpComms::handleReceiveFrom(const boost::system::error_code& error, std::size_t bytes)
{
    if (error && error != asio::error::message_size) {
        receiveFailed(error, &udpComms::startReceiveFrom);
        return;
    }
    // The sender is copied into the task, since the next receive writes sender_ again, possibly
    // before the task runs.
    handOver(bytes, "handle_receive_from",
             [from = sender_](udpComms& self, const buff<char>& d) { self.onReceiveFrom_(d, from); });
    startReceiveFrom();
}

void udpComms::receiveFailed(const boost::system::error_code& error, void (udpComms::*rearm)())
{
    if (error == asio::error::operation_aborted || closing_.load(std::memory_order_acquire)) return;
    // fetch_add returns the count before this error, so the 1st, 1001st and 2001st are logged.
    const std::uint64_t seen = receiveErrors_.fetch_add(1, std::memory_order_relaxed);
    if (seen % logEveryNthError == 0) engineLog().error("comms error {}", error.message());
    // The first error re-arms at once (a single port-unreachable); one that keeps
    // coming back waits, so a broken socket cannot spin the network thread.
    if (consecutiveErrors_++ == 0) {
        (this->*rearm)();
        return;
    }
    retryLater(rearm);
}

// Also the way back when starting a receive throws, for instance when no buffer can be allocated;
// that path waits even the first time.
void udpComms::retryLater(void (udpComms::*rearm)())
{
    backOff_.expires_after(repeatedErrorBackOff);
    backOff_.async_wait([self = shared_from_this(), rearm](const boost::system::error_code& e) {
        if (!e) ((*self).*rearm)();
    });
}

bool udpComms::send(buff<char> packet)
{
    const std::int32_t issued = issued_.load(std::memory_order_relaxed);
    // A slightly old completed_ makes more sends look outstanding than there are, so with one
    // sending strand the check may drop a packet early but does not exceed the cap.
    const std::int32_t completed = completed_.load(std::memory_order_relaxed);
    if (issued - completed >= maxOutstandingSends) {
        if (dropped_.fetch_add(1, std::memory_order_relaxed) % logEveryNthError == 0)
            engineLog().error("no send {} {}", issued, completed);
        return false;
    }
    if (!isOpen()) return false;
    // Counted before posting, so packets still queued for the network thread take up places under
    // the cap as well.
    issued_.fetch_add(1, std::memory_order_relaxed);
    // asio::buffer only points at the bytes, so both lambdas carry the packet to keep them alive
    // until the send completes.
    asio::post(socket_.get_executor(), [self = shared_from_this(), packet] {
        self->socket_.async_send(asio::buffer(packet.data(), packet.size()),
                                 [self, packet](const boost::system::error_code& e, std::size_t) { self->handleSend(e); });
    });
    return true;
}

void udpComms::handleSend(const boost::system::error_code& error)
{
    if (error && error != asio::error::operation_aborted && !closing_.load(std::memory_order_acquire))
        engineLog().error(" send error {} {} {}", error.message(), error.category().name(), error.value());
    // Failed and cancelled sends are counted too; otherwise 101 failures would use up the cap and
    // send would refuse from then on.
    completed_.fetch_add(1, std::memory_order_relaxed);
}

void udpComms::sendToDone(const boost::system::error_code& error)
{
    // Counted before the early return, so cancelled sends also leave the pending figure.
    sendsToCompleted_.fetch_add(1, std::memory_order_release);
    if (!error || error == asio::error::operation_aborted || closing_.load(std::memory_order_acquire)) return;
    // A board that is off refuses every packet; one line per thousand says so.
    if (sendToErrors_.fetch_add(1, std::memory_order_relaxed) % logEveryNthError == 0)
        engineLog().error(" send error {} {} {}", error.message(), error.category().name(), error.value());
}

void udpComms::sendTo(buff<char> packet, const asio::ip::udp::endpoint& destination)
{
    // Dropped without a log line or a count when the socket is not open.
    if (!isOpen()) return;
    sendsToIssued_.fetch_add(1, std::memory_order_release);
    asio::post(socket_.get_executor(), [self = shared_from_this(), packet, destination] {
        self->socket_.async_send_to(asio::buffer(packet.data(), packet.size()), destination,
                                    [self, packet](const boost::system::error_code& e, std::size_t) { self->sendToDone(e); });
    });
}

} // namespace vc
