/*
 * Runs a websocket server whose sockets and message queues belong to one io thread. Calls from a
 * test reach that thread as posted handlers, run in the order they were posted, and results come
 * back through lists guarded by lock, with changed waking a waiting test. A connection goes from
 * the HTTP upgrade request through the websocket handshake to a read loop, while its queued
 * messages leave one at a time. Replies go to the connection that asked, the test's own messages
 * to the newest one.
 */
#include "support/ws_test_server.h"

#include <cstring>
#include <future>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace vc::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Each pending handler holds self, so a connection lives while an operation on it is outstanding,
// even after newest has moved on to a later one.
struct WsTestServer::Connection : std::enable_shared_from_this<Connection> {
    Connection(tcp::socket s, Impl& i) : ws(std::move(s)), impl(i) {}
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    std::deque<std::pair<bool, std::string>> out; // binary?, bytes
    bool writing = false;
    bool open = false;
    Impl& impl;

    void start();
    void read();
    void queue(bool binary, std::string bytes);
    void write();
    void ended(int code);
};

struct WsTestServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    bool deflate = false;
    WsTestServer* owner = nullptr;
    std::thread thread;

    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<Handshake> handshakes;
    std::vector<std::string> texts;
    std::vector<int> codes;
    std::size_t connections = 0;
    std::size_t unsent = 0; // queued by the test, not yet written
    std::shared_ptr<Connection> newest; // io thread only

    // Re-arms itself after each client and ends on the first error, such as the closing of the
    // acceptor. newest changes before the handshake is done, so a message sent in between is held
    // in out until the connection opens.
    void accept()
    {
        acceptor.async_accept([this](const error_code& ec, tcp::socket s) {
            if (ec) return;
            error_code ignored;
            s.set_option(tcp::no_delay(true), ignored);
            auto c = std::make_shared<Connection>(std::move(s), *this);
            newest = c;
            c->start();
            accept();
        });
    }

    template <class Pred>
    bool waitUntil(std::chrono::milliseconds limit, Pred p)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, limit, p);
    }
};

void WsTestServer::Connection::start()
{
    auto self = shared_from_this();
    // The upgrade request is read from the plain TCP stream first, so that its headers can be
    // recorded before the websocket layer answers it.
    http::async_read(beast::get_lowest_layer(ws), buffer, request, [self](const error_code& ec, std::size_t) {
        if (ec) return;
        {
            std::lock_guard guard(self->impl.lock);
            self->impl.handshakes.push_back({std::string(self->request.target()),
                                             std::string(self->request[http::field::host]),
                                             std::string(self->request[http::field::user_agent]),
                                             std::string(self->request[http::field::sec_websocket_extensions])});
        }
        // Set before async_accept, which negotiates the extension.
        websocket::permessage_deflate pmd;
        pmd.server_enable = self->impl.deflate;
        self->ws.set_option(pmd);
        self->ws.async_accept(self->request, [self](const error_code& e) {
            if (e) return;
            self->open = true;
            {
                std::lock_guard guard(self->impl.lock);
                ++self->impl.connections;
            }
            self->impl.changed.notify_all();
            self->read();
            self->write();
        });
    });
}

void WsTestServer::Connection::read()
{
    auto self = shared_from_this();
    ws.async_read(buffer, [self](const error_code& ec, std::size_t) {
        if (ec) {
            // The client's close frame counts even when its side gave up waiting
            // for our answer (a slow run) and the read ends in a reset.
            const int code = static_cast<int>(self->ws.reason().code);
            // A close with code 1000 is recorded as 1000; a reset without a close frame has code 0
            // and becomes -1.
            self->ended(ec == websocket::error::closed || code != 0 ? code : -1);
            return;
        }
        if (self->ws.got_text()) {
            std::string text = beast::buffers_to_string(self->buffer.cdata());
            {
                std::lock_guard guard(self->impl.lock);
                self->impl.texts.push_back(text);
            }
            self->impl.changed.notify_all();
            // Called with lock released, so the script may itself call texts() or handshakes().
            if (self->impl.owner->replies)
                for (auto& reply : self->impl.owner->replies(text)) self->queue(false, std::move(reply));
        }
        // Without this the next message would be appended to the bytes of the last one.
        self->buffer.consume(self->buffer.size());
        self->read();
    });
}

void WsTestServer::Connection::queue(bool binary, std::string bytes)
{
    out.emplace_back(binary, std::move(bytes));
    write();
}

void WsTestServer::Connection::write()
{
    // The stream allows one async_write at a time, so this returns while one is in flight, and its
    // handler calls it again for the next message. The front element stays in the deque until
    // then, because the write reads its bytes in place.
    if (writing || out.empty() || !open) return;
    writing = true;
    auto self = shared_from_this();
    ws.binary(out.front().first);
    ws.async_write(asio::buffer(out.front().second), [self](const error_code& ec, std::size_t) {
        self->writing = false;
        if (ec) return;
        self->out.pop_front();
        self->write();
    });
}

void WsTestServer::Connection::ended(int code)
{
    open = false;
    {
        std::lock_guard guard(impl.lock);
        impl.codes.push_back(code);
    }
    impl.changed.notify_all();
}

WsTestServer::WsTestServer(bool deflate) : impl_(std::make_unique<Impl>())
{
    impl_->deflate = deflate;
    impl_->owner = this;
    // Port 0 lets the system pick a free port, which is known only after the bind.
    const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(at.protocol());
    impl_->acceptor.bind(at);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    // Armed before the thread starts, since run() returns at once when it has no work.
    impl_->accept();
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

WsTestServer::~WsTestServer()
{
    asio::post(impl_->io, [this] {
        error_code ignored;
        impl_->acceptor.close(ignored);
        if (impl_->newest) beast::get_lowest_layer(impl_->newest->ws).close();
        impl_->newest.reset();
    });
    impl_->io.stop();
    impl_->thread.join();
}

std::string WsTestServer::uri(const std::string& path) const
{
    return "ws://127.0.0.1:" + std::to_string(port_) + path;
}

// Replaces any earlier replies script. The counter is shared, so copies of the function go on with
// one numbering: grantFrom(5) answers the first request with ID 5 and the second with 6.
void WsTestServer::grantFrom(std::int32_t first)
{
    auto next = std::make_shared<std::int32_t>(first);
    replies = [next](const std::string& text) -> std::vector<std::string> {
        if (text.find("\"addReceiver\"") == std::string::npos) return {};
        return {R"({"cmd":"addReceiverResponse","ID":)" + std::to_string((*next)++) + "}"};
    };
}

// With no connection so far the text is dropped.
void WsTestServer::sendText(std::string text)
{
    asio::post(impl_->io, [this, text = std::move(text)]() mutable {
        if (impl_->newest) impl_->newest->queue(false, std::move(text));
    });
}

void WsTestServer::sendBinary(std::vector<std::uint8_t> bytes)
{
    {
        // Raised before the post, so a waitForSent that follows at once cannot find the count at
        // zero too early.
        std::lock_guard guard(impl_->lock);
        ++impl_->unsent;
    }
    std::string raw(bytes.begin(), bytes.end());
    asio::post(impl_->io, [this, raw = std::move(raw)]() mutable {
        if (impl_->newest) impl_->newest->queue(true, std::move(raw));
        // Counted as sent once queued on the connection: waitForSent then
        // waits for the connection's queue below.
        asio::post(impl_->io, [this] {
            std::lock_guard guard(impl_->lock);
            --impl_->unsent;
        });
    });
}

// Closing the socket makes the pending read fail, and its handler records the end.
void WsTestServer::dropConnection()
{
    asio::post(impl_->io, [this] {
        if (impl_->newest) beast::get_lowest_layer(impl_->newest->ws).close();
    });
}

bool WsTestServer::waitForConnections(std::size_t n, std::chrono::milliseconds limit)
{
    return impl_->waitUntil(limit, [&] { return impl_->connections >= n; });
}

bool WsTestServer::waitForTexts(std::size_t n, std::chrono::milliseconds limit)
{
    return impl_->waitUntil(limit, [&] { return impl_->texts.size() >= n; });
}

bool WsTestServer::waitForEnded(std::size_t n, std::chrono::milliseconds limit)
{
    return impl_->waitUntil(limit, [&] { return impl_->codes.size() >= n; });
}

bool WsTestServer::waitForSent(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Polls from the io thread, because out has no lock. Each probe runs after the handlers
        // posted before it, so texts queued earlier are seen in out as well. The promise is shared
        // with the handler, which may still run after a time-out has ended this call.
        auto done = std::make_shared<std::promise<bool>>();
        auto answer = done->get_future();
        asio::post(impl_->io, [this, done] {
            std::lock_guard guard(impl_->lock);
            done->set_value(impl_->unsent == 0 && (!impl_->newest || impl_->newest->out.empty()));
        });
        if (answer.wait_until(end) != std::future_status::ready) return false;
        if (answer.get()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<WsTestServer::Handshake> WsTestServer::handshakes() const
{
    std::lock_guard guard(impl_->lock);
    return impl_->handshakes;
}

std::vector<std::string> WsTestServer::texts() const
{
    std::lock_guard guard(impl_->lock);
    return impl_->texts;
}

std::vector<int> WsTestServer::closeCodes() const
{
    std::lock_guard guard(impl_->lock);
    return impl_->codes;
}

// A 17-byte header, then 8 bytes a sample: type at byte 0, centre as a double in host byte order
// at bytes 5 to 12, the other header bytes zero. Two samples give 33 bytes.
std::vector<std::uint8_t> iqFrameBytes(double centre, const std::vector<std::complex<float>>& samples, std::uint8_t type)
{
    std::vector<std::uint8_t> bytes(17 + samples.size() * 8, 0);
    bytes[0] = type;
    std::memcpy(bytes.data() + 5, &centre, sizeof centre);
    if (!samples.empty()) std::memcpy(bytes.data() + 17, samples.data(), samples.size() * 8);
    return bytes;
}

} // namespace vc::test
