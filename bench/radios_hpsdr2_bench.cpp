// Protocol-2 DDC datagrams per second through HpsdrNpRadio::handlePacket
// (sender check, dispatch by port, sequence, 238 samples into the receiver's
// blocks) with 1 and 4 receivers at 1536 kHz, the datagrams going round the
// receivers' ports, beside a bare loop that turns the same datagram's 24-bit
// big-endian values into floats and does nothing else. Four DDCs at 1536 kHz
// need 25 800 datagrams a second. The radio is not started: its board address
// is still 0.0.0.0, which is where the datagrams come from.
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/ip/udp.hpp>
#include <spdlog/spdlog.h>

#include "core/net/wire_bytes.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "radios/hpsdr2/hpsdr_np_radio.h"

namespace {

vc::buff<char> datagram(std::uint32_t seq)
{
    vc::buff<char> d(1444, '\0');
    auto* b = reinterpret_cast<std::uint8_t*>(d.data());
    vc::putBe32(b, seq);
    for (int k = 16; k < 1444; ++k) b[k] = static_cast<std::uint8_t>(k * 37 + seq);
    return d;
}

vc::sothreadPool& pool()
{
    static vc::sothreadPool p{1};
    return p;
}

void handlePacket(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::off);
    const int receivers = static_cast<int>(state.range(0));
    auto radio = std::make_shared<vc::HpsdrNpRadio>(std::make_shared<vc::syncTask>(&pool()));
    radio->maxHwReceivers.requestSet(receivers);
    radio->SampleRate.requestSet(1536000);
    for (int k = 1; k < receivers; ++k) radio->addReceiver(7000000 + 100000 * k);
    std::vector<vc::buff<char>> data;
    for (std::uint32_t s = 0; s < 256; ++s) data.push_back(datagram(s));
    std::vector<boost::asio::ip::udp::endpoint> ports;
    for (int r = 0; r < receivers; ++r)
        ports.emplace_back(boost::asio::ip::address_v4(), static_cast<unsigned short>(1035 + r));
    std::uint32_t n = 0;
    for (auto _ : state) {
        const auto r = static_cast<std::size_t>(n) % ports.size();
        auto& d = data[n & 255];
        vc::putBe32(reinterpret_cast<std::uint8_t*>(d.data()), n / static_cast<std::uint32_t>(receivers));
        radio->handlePacket(d, ports[r]);
        ++n;
    }
    state.counters["datagrams/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["seq errors"] = radio->ep6SeqErrors.get();
    state.counters["handled"] = static_cast<double>(radio->ddcDatagrams());
}
BENCHMARK(handlePacket)->Arg(1)->Arg(4);

// The peer: the same bytes, 238 I and Q values to float, nothing else.
void bareConversion(benchmark::State& state)
{
    const vc::buff<char> d = datagram(0);
    const auto* b = reinterpret_cast<const std::uint8_t*>(d.data());
    std::vector<std::complex<float>> out(238);
    for (auto _ : state) {
        const std::uint8_t* p = b + 16;
        for (std::size_t k = 0; k < out.size(); ++k, p += 6)
            out[k] = {static_cast<float>(vc::sample24(p) * (1.0 / 2147483647.0)),
                      static_cast<float>(vc::sample24(p + 3) * (1.0 / 2147483647.0))};
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["datagrams/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(bareConversion);

} // namespace
