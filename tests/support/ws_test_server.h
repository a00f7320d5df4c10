#pragma once
// A websocket server for tests on 127.0.0.1 (a free port), on a thread of its
// own: it accepts one connection after another, records each handshake and
// every text message, answers texts as the test scripts, and sends whatever the
// test queues to the newest connection. It never sends unless told, so a test
// also gets a server that stays silent.
#include <condition_variable>
#include <chrono>
#include <complex>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vc::test {

class WsTestServer {
public:
    struct Handshake {
        std::string target;
        std::string host;
        std::string userAgent;
        std::string extensions; // Sec-WebSocket-Extensions as offered
    };

    // `deflate`: accept permessage-deflate when the client offers it.
    explicit WsTestServer(bool deflate = false);
    ~WsTestServer();
    WsTestServer(const WsTestServer&) = delete;
    WsTestServer& operator=(const WsTestServer&) = delete;

    std::uint16_t port() const noexcept { return port_; }
    std::string uri(const std::string& path = "/iq") const;

    // Called on the server's thread for every text received; what it returns is sent back.
    // Set before a client connects.
    std::function<std::vector<std::string>(const std::string&)> replies;
    // Answers {"cmd":"addReceiver",...} with addReceiverResponse ids `first`, `first`+1, ...
    void grantFrom(std::int32_t first);

    // Any thread: to the newest connection, in order.
    void sendText(std::string text);
    void sendBinary(std::vector<std::uint8_t> bytes);
    // Any thread: drops the newest connection's socket without a close frame.
    void dropConnection();

    // Waits (bounded) until the counts reach n; false on time-out.
    bool waitForConnections(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5));
    bool waitForTexts(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5));
    bool waitForEnded(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Waits until every queued message has been written.
    bool waitForSent(std::chrono::milliseconds limit = std::chrono::seconds(10));

    std::vector<Handshake> handshakes() const;
    std::vector<std::string> texts() const;
    // Close code the client sent on each ended connection; -1 when it sent none.
    std::vector<int> closeCodes() const;

private:
    struct Impl;
    struct Connection;
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
};

// One IQ frame as the server protocol lays it out.
std::vector<std::uint8_t> iqFrameBytes(double centre, const std::vector<std::complex<float>>& samples,
                                       std::uint8_t type = 3);

} // namespace vc::test
