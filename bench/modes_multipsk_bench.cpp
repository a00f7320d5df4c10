// Receive IQ frames through the MultiPSK bridge to a peer on the loopback,
// beside a bare asio loop writing frames of the same size: frames per second
// against the 93.75 a second that 48 kHz IQ in 512-sample frames needs.
#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "modes/multipsk/multipsk_mod_demod.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Each benchmark sends rounds of 32 frames over a loopback TCP connection while a second thread
// counts whole frames in drain. The timed loop hands over a round and waits until the shared
// atomic count catches up, so delivery is timed as well as sending. Shutting the socket down ends
// drain, after which its thread can be joined.
constexpr int framesPerRound = 32;
// 2064 bytes in all. drain counts by size alone, so this must match what the bridge writes per
// frame, or the count drifts from the frames sent.
constexpr std::size_t frameBytes = 4 + 12 + 2048;

// Reads and counts whole frames until the connection ends.
void drain(tcp::socket& s, std::atomic<long>& frames)
{
    std::vector<char> buf(frameBytes);
    boost::system::error_code ec;
    for (;;) {
        // Blocks until the buffer is full or the connection ends, so a partial last frame is not
        // counted.
        asio::read(s, asio::buffer(buf), ec);
        if (ec) return;
        frames.fetch_add(1);
    }
}

void BM_BridgeIqFrames(benchmark::State& state)
{
    auto mode = std::make_shared<vc::MultiPskModDemod>(nullptr);
    {
        // Binding port 0 lets the system pick a free port. The scope closes this acceptor before
        // init, which needs the port for itself.
        asio::io_context probe;
        tcp::acceptor a(probe, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        mode->port.set(a.local_endpoint().port(), false);
    }
    mode->init();
    asio::io_context io;
    tcp::socket peer(io);
    peer.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(mode->port.get())));
    std::atomic<long> frames{0};
    std::thread reader([&] { drain(peer, frames); });
    mode->sending.set(true, false);
    vc::buff<vc::complexf> iq(512, vc::complexf(0.1f, -0.1f));
    long expected = 0;
    for (auto _ : state) {
        for (int k = 0; k < framesPerRound; ++k) mode->demodulate(iq);
        // The target is cumulative: after two rounds it is 64, met by 60 frames read and 4
        // dropped. Without the dropped count, one lost frame would make the wait endless.
        expected += framesPerRound;
        while (frames.load() + static_cast<long>(mode->droppedIqFrames()) < expected) std::this_thread::yield();
    }
    state.SetItemsProcessed(frames.load());
    state.counters["dropped"] = static_cast<double>(mode->droppedIqFrames());
    peer.shutdown(tcp::socket::shutdown_both);
    reader.join();
}

void BM_BareAsioFrames(benchmark::State& state)
{
    asio::io_context io;
    tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket writer(io), peer(io);
    std::thread accepting([&] { a.accept(writer); });
    peer.connect(a.local_endpoint());
    accepting.join();
    // Stops small trailing segments from being held back for an acknowledgement.
    writer.set_option(tcp::no_delay(true));
    std::atomic<long> frames{0};
    std::thread reader([&] { drain(peer, frames); });
    std::vector<char> frame(frameBytes, 1);
    long expected = 0;
    for (auto _ : state) {
        for (int k = 0; k < framesPerRound; ++k) asio::write(writer, asio::buffer(frame));
        expected += framesPerRound;
        while (frames.load() < expected) std::this_thread::yield();
    }
    state.SetItemsProcessed(frames.load());
    writer.shutdown(tcp::socket::shutdown_both);
    reader.join();
}

BENCHMARK(BM_BridgeIqFrames)->UseRealTime();
BENCHMARK(BM_BareAsioFrames)->UseRealTime();

} // namespace
