// IQ frames per second through the websocket radio: a loopback Beast server
// sends 4113-byte frames as fast as its socket takes them, the radio parses each
// on its connection thread, hands it to its strand as "handleRx" and on to one
// transceiver, and the clock stops at that transceiver's last block. Beside it,
// in the same run, a bare Beast client reads the same frames and does nothing
// with them: the ratio is what the radio costs over the framing alone.
//
// Argument: the server's permessage-deflate. 0: off. 1: on, each frame
// compressed once before the run (no context takeover) and written as raw
// websocket frames, as a server fanning one stream out to many clients would:
// what is measured is the client's inflate. 2: on, Beast compressing every
// frame as it sends (level 1): what is measured is then mostly the server's
// compression, which is on the same machine.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <spdlog/spdlog.h>

#include "core/radio/vtrx.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "radios/wsproxy/ws_proxy_radio.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr int frames = 20000;

std::string frameBytes(int f)
{
    std::string bytes(4113, '\0');
    bytes[0] = 3;
    const double centre = 7074000.0;
    std::memcpy(bytes.data() + 5, &centre, sizeof centre);
    for (int k = 0; k < 512; ++k) {
        const double phase = 2.0 * 3.141592653589793 * 1000.0 * (512.0 * f + k) / 48000.0;
        const float pair[2] = {static_cast<float>(0.5 * std::cos(phase)), static_cast<float>(0.5 * std::sin(phase))};
        std::memcpy(bytes.data() + 17 + 8 * k, pair, sizeof pair);
    }
    return bytes;
}

const std::vector<std::string>& allFrames()
{
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v;
        for (int f = 0; f < 1000; ++f) v.push_back(frameBytes(f));
        return v;
    }();
    return all;
}

enum class serverDeflate { off = 0, precompressed = 1, perFrame = 2 };

// One message as a whole websocket frame, server to client (unmasked), its
// payload deflated on its own with the sync flush's empty block cut off.
std::string compressedFrame(const std::string& message)
{
    beast::zlib::deflate_stream deflater;
    deflater.reset(6, 15, 8, beast::zlib::Strategy::normal);
    std::string out(message.size() + 64, '\0');
    beast::zlib::z_params z;
    z.next_in = message.data();
    z.avail_in = message.size();
    z.next_out = out.data();
    z.avail_out = out.size();
    beast::error_code ec;
    deflater.write(z, beast::zlib::Flush::sync, ec);
    out.resize(z.total_out - 4);
    std::string frame{static_cast<char>(0xC2)}; // FIN, RSV1 (compressed), binary
    if (out.size() < 126) {
        frame += static_cast<char>(out.size());
    } else {
        frame += static_cast<char>(126);
        frame += static_cast<char>(out.size() >> 8);
        frame += static_cast<char>(out.size() & 0xff);
    }
    return frame + out;
}

const std::vector<std::string>& allCompressedFrames()
{
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v;
        for (const auto& m : allFrames()) v.push_back(compressedFrame(m));
        return v;
    }();
    return all;
}

// Accepts one websocket client, waits for its first text, then floods it.
class floodServer {
public:
    explicit floodServer(serverDeflate deflate) : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0})
    {
        port = acceptor_.local_endpoint().port();
        thread_ = std::thread([this, deflate] {
            try {
                tcp::socket socket = acceptor_.accept();
                socket.set_option(tcp::no_delay(true));
                websocket::stream<tcp::socket> ws(std::move(socket));
                websocket::permessage_deflate pmd;
                pmd.server_enable = deflate != serverDeflate::off;
                pmd.server_no_context_takeover = deflate == serverDeflate::precompressed;
                pmd.compLevel = 1;
                ws.set_option(pmd);
                ws.accept();
                beast::flat_buffer buffer;
                ws.read(buffer);
                ws.binary(true);
                if (deflate == serverDeflate::precompressed) {
                    const auto& all = allCompressedFrames();
                    for (int f = 0; f < frames; ++f)
                        asio::write(ws.next_layer(), asio::buffer(all[static_cast<std::size_t>(f) % all.size()]));
                } else {
                    const auto& all = allFrames();
                    for (int f = 0; f < frames; ++f) ws.write(asio::buffer(all[static_cast<std::size_t>(f) % all.size()]));
                }
                buffer.clear();
                beast::error_code ec;
                while (!ec) ws.read(buffer, ec); // until the client closes
            } catch (const std::exception&) {
            }
        });
    }
    ~floodServer() { thread_.join(); }
    std::uint16_t port = 0;

private:
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
};

void BM_BareBeastReadLoop(benchmark::State& state)
{
    const auto deflate = static_cast<serverDeflate>(state.range(0));
    allCompressedFrames();
    for (auto _ : state) {
        floodServer server(deflate);
        asio::io_context io;
        websocket::stream<tcp::socket> ws(io);
        ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), server.port});
        websocket::permessage_deflate pmd;
        pmd.client_enable = true;
        ws.set_option(pmd);
        ws.handshake("127.0.0.1", "/iq");
        ws.write(asio::buffer(std::string(R"({"cmd":"addReceiver","ID":0})")));
        beast::flat_buffer buffer;
        std::size_t bytes = 0;
        for (int f = 0; f < frames; ++f) {
            bytes += ws.read(buffer);
            buffer.consume(buffer.size());
        }
        benchmark::DoNotOptimize(bytes);
        ws.close(websocket::close_code::normal);
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations() * frames), benchmark::Counter::kIsRate);
}

vc::audioDeviceDefaults noDevices() { return {0, 0}; }

void BM_RadioToVtrx(benchmark::State& state)
{
    const auto deflate = static_cast<serverDeflate>(state.range(0));
    allCompressedFrames();
    spdlog::set_level(spdlog::level::err);
    vc::setAudioDefaultsSource(&noDevices);
    vc::sothreadPool pool{4};
    for (auto _ : state) {
        floodServer server(deflate);
        auto radio = std::make_shared<vc::WsProxyRadio>(std::make_shared<vc::syncTask>(&pool));
        radio->statusSink = [](std::string_view) {};
        radio->URI.requestSet("ws://127.0.0.1:" + std::to_string(server.port) + "/iq");
        std::atomic<bool> started{false};
        radio->queueSeq(vc::setItem(
            [radio, &started] {
                radio->start();
                started = true;
            },
            "bench.start"));
        while (!started) std::this_thread::yield();
        std::shared_ptr<vc::vtrx> v;
        std::atomic<bool> got{false};
        radio->queueSeq(vc::setItem(
            [radio, &v, &got] {
                v = radio->vtrxs().front();
                got = true;
            },
            "bench.vtrx"));
        while (!got) std::this_thread::yield();
        while (v->rxChunks() < static_cast<std::uint64_t>(frames)) {
            pool.runUpdates();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        std::atomic<bool> stopped{false};
        radio->queueSeq(vc::setItem(
            [radio, &stopped] {
                radio->stop();
                stopped = true;
            },
            "bench.stop"));
        while (!stopped) std::this_thread::yield();
        state.PauseTiming();
        pool.runUpdates();
        v.reset();
        radio.reset();
        pool.runUpdates();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations() * frames), benchmark::Counter::kIsRate);
    vc::setAudioDefaultsSource(nullptr);
}

BENCHMARK(BM_BareBeastReadLoop)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RadioToVtrx)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
