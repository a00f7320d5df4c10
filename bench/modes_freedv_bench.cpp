// The FreeDV mode per 512-sample block beside codec2's own freedv_comptx and
// freedv_comprx doing the modem work of the same block: what the mode adds is
// the difference (filters, leveller, ring, stepping). Receive runs over a
// signal of the mode's own, so the modem is in sync as on the air.
#include <benchmark/benchmark.h>
#include <codec2/freedv_api.h>

#include <complex>
#include <memory>
#include <vector>

#include "modes/freedv/freedv_api.h"
#include "modes/freedv/freedv_mod_demod.h"

namespace {

using cvec = std::vector<std::complex<float>>;

vc::FreeDVApi& api()
{
    static vc::FreeDVApi* a = [] {
        auto* t = new vc::FreeDVApi();
        t->load();
        return t;
    }();
    return *a;
}

std::shared_ptr<vc::FreeDVModDemod> makeMode(int mode)
{
    auto m = std::make_shared<vc::FreeDVModDemod>(nullptr, api());
    m->Mode.requestSet(mode);
    return m;
}

// Ten seconds of the mode's transmission at 48 kHz (zero-stuffed as the mode sends it).
cvec signal(int mode)
{
    auto tx = makeMode(mode);
    vc::buff<vc::complexf> mic(512, vc::complexf(0.0f, 0.0f)), out(512);
    cvec x;
    while (x.size() < 480000) {
        tx->modulate(mic, out);
        x.insert(x.end(), out.begin(), out.end());
    }
    return x;
}

void BM_ModeReceive(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const cvec x = signal(mode);
    auto rx = makeMode(mode);
    vc::buff<vc::complexf> in(512);
    std::size_t at = 0;
    for (auto _ : state) {
        if (at + 512 > x.size()) at = 0;
        for (std::uint32_t i = 0; i < 512; ++i) in[i] = x[at + i];
        at += 512;
        benchmark::DoNotOptimize(rx->demodulate(in));
    }
    state.counters["x_real_time"] =
        benchmark::Counter(512.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LibraryReceive(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const cvec x = signal(mode);
    struct freedv* f = freedv_open(mode);
    const int d = 48000 / freedv_get_modem_sample_rate(f);
    std::vector<COMP> modem;
    for (std::size_t i = 0; i < x.size(); i += static_cast<std::size_t>(d)) modem.push_back(COMP{x[i].real() * 20000, x[i].imag() * 20000});
    std::vector<short> speech(static_cast<std::size_t>(freedv_get_n_max_speech_samples(f)));
    std::size_t at = 0;
    double owed = 0.0;
    for (auto _ : state) {
        // The modem samples of one 512-sample block, a whole nin at a time.
        owed += 512.0 / d;
        while (owed >= freedv_nin(f)) {
            const int n = freedv_nin(f);
            if (at + static_cast<std::size_t>(n) > modem.size()) at = 0;
            benchmark::DoNotOptimize(freedv_comprx(f, speech.data(), modem.data() + at));
            at += static_cast<std::size_t>(n);
            owed -= n;
        }
    }
    freedv_close(f);
    state.counters["x_real_time"] =
        benchmark::Counter(512.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ModeTransmit(benchmark::State& state)
{
    auto tx = makeMode(static_cast<int>(state.range(0)));
    vc::buff<vc::complexf> mic(512, vc::complexf(0.1f, 0.1f)), out(512);
    for (auto _ : state) {
        tx->modulate(mic, out);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_LibraryTransmit(benchmark::State& state)
{
    struct freedv* f = freedv_open(static_cast<int>(state.range(0)));
    const int ns = freedv_get_n_speech_samples(f);
    const double speechPerBlock = 512.0 * freedv_get_speech_sample_rate(f) / 48000.0;
    std::vector<short> speech(static_cast<std::size_t>(ns), 100);
    std::vector<COMP> out(static_cast<std::size_t>(freedv_get_n_nom_modem_samples(f)));
    double owed = 0.0;
    for (auto _ : state) {
        owed += speechPerBlock;
        while (owed >= ns) {
            freedv_comptx(f, out.data(), speech.data());
            owed -= ns;
        }
        benchmark::DoNotOptimize(out.data());
    }
    freedv_close(f);
}

BENCHMARK(BM_ModeReceive)->Arg(7)->Arg(8)->Arg(0);
BENCHMARK(BM_LibraryReceive)->Arg(7)->Arg(8)->Arg(0);
BENCHMARK(BM_ModeTransmit)->Arg(7)->Arg(8)->Arg(0);
BENCHMARK(BM_LibraryTransmit)->Arg(7)->Arg(8)->Arg(0);

} // namespace
