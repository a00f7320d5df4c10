// Protocol-1 IQ datagrams per second through HpsdrRadio::handlePacket (header,
// sequence, pacing of the control packet it makes due, both frames' status and
// samples into the hardware receivers' blocks) for 1, 2, 4 and 8 receivers at
// 384 kHz, beside a bare loop that turns the same datagram's 24-bit big-endian
// values into floats and does nothing else. The radio is not started: the
// control packets it builds go nowhere, as a send refused by a closed socket.
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "radios/hpsdr1/hpsdr_radio.h"
#include "radios/hpsdr1/p1_datagram.h"

namespace {

vc::buff<char> datagram(std::uint32_t seq)
{
    vc::buff<char> d(1032, '\0');
    auto* b = reinterpret_cast<std::uint8_t*>(d.data());
    b[0] = 0xEF;
    b[1] = 0xFE;
    b[2] = 0x01;
    b[3] = 0x06;
    for (int k = 0; k < 4; ++k) b[4 + k] = static_cast<std::uint8_t>(seq >> (24 - 8 * k));
    for (int f = 0; f < 2; ++f) {
        std::uint8_t* frame = b + 8 + 512 * f;
        frame[0] = frame[1] = frame[2] = 0x7F;
        frame[3] = static_cast<std::uint8_t>((seq % 4) << 3);
        for (int k = 8; k < 512; ++k) frame[k] = static_cast<std::uint8_t>(k * 37 + seq);
    }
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
    auto radio = std::make_shared<vc::HpsdrRadio>(std::make_shared<vc::syncTask>(&pool()));
    radio->maxHwReceivers.requestSet(receivers);
    radio->stopToAddReceiver.requestSet(false);
    radio->SampleRate.requestSet(384000);
    for (int k = 1; k < receivers; ++k) radio->addReceiver(7000000 + 100000 * k);
    std::vector<vc::buff<char>> data;
    for (std::uint32_t s = 0; s < 256; ++s) data.push_back(datagram(s));
    std::uint32_t seq = 0;
    for (auto _ : state) {
        auto& d = data[seq & 255];
        auto* b = reinterpret_cast<std::uint8_t*>(d.data());
        b[4] = static_cast<std::uint8_t>(seq >> 24);
        b[5] = static_cast<std::uint8_t>(seq >> 16);
        b[6] = static_cast<std::uint8_t>(seq >> 8);
        b[7] = static_cast<std::uint8_t>(seq);
        radio->handlePacket(d);
        ++seq;
    }
    state.counters["datagrams/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["seq errors"] = radio->ep6SeqErrors.get();
}
BENCHMARK(handlePacket)->Arg(1)->Arg(2)->Arg(4)->Arg(8);

// The peer: the same bytes, every receiver's I and Q to float, nothing else.
void bareConversion(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const vc::buff<char> d = datagram(0);
    const auto* b = reinterpret_cast<const std::uint8_t*>(d.data());
    const int groups = vc::p1::groupsPerFrame(n);
    std::vector<std::complex<float>> out(static_cast<std::size_t>(2 * groups * n));
    for (auto _ : state) {
        std::size_t o = 0;
        for (const std::size_t offset : {vc::p1::frameOffset1, vc::p1::frameOffset2})
            for (int g = 0; g < groups; ++g)
                for (int r = 0; r < n; ++r) {
                    const std::uint8_t* p = b + offset + 8 + (6 * n + 2) * g + 6 * r;
                    out[o++] = {static_cast<float>(vc::p1::sample24(p) * (1.0 / 2147483647.0)),
                                static_cast<float>(vc::p1::sample24(p + 3) * (1.0 / 2147483647.0))};
                }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["datagrams/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(bareConversion)->Arg(1)->Arg(2)->Arg(4)->Arg(8);

} // namespace
