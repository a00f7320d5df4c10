// The keyboard modes' receive work beside peers: the PSK mode's 66 detectors on
// one 64 ms block against liquid-dsp mixing and decimating 66 channels the same
// way, and RTTY and CW receive against minimodem and multimon-ng reading the
// same audio (their CPU time taken from the child process).
#include <benchmark/benchmark.h>
// liquid-dsp takes std::complex when <complex> comes first.
#include <complex>
#include <liquid/liquid.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "modes/cw/cw_decoder.h"
#include "modes/cw/cw_keyer.h"
#include "modes/psk/psk_demodulator.h"
#include "modes/psk/psk_modulator.h"
#include "modes/psk/psk_tables.h"
#include "modes/rtty/rtty_receiver.h"
#include "modes/rtty/rtty_transmitter.h"

namespace {

// Makes eight blocks of modulated signal and keeps the last, 448 to 512 ms after the start, so the
// modulator's first samples are left out. The fixed seed gives both PSK benchmarks the same noise.
std::vector<float> pskBlock()
{
    vc::psk::CPSKMod mod;
    mod.init(8000, 0.707);
    mod.setSource([] { return 'e'; });
    std::vector<std::complex<float>> iq(512 * 8);
    mod.generate(iq.data(), static_cast<int>(iq.size()));
    std::vector<float> x(512);
    std::mt19937 rng(1);
    std::normal_distribution<float> g(0.0f, 3000.0f);
    for (std::size_t i = 0; i < 512; ++i) x[i] = 20000.0f * iq[iq.size() - 512 + i].real() + g(rng);
    return x;
}

void BM_PskSixtySixDetectors(benchmark::State& state)
{
    std::vector<vc::psk::CPSKDet> dets(66);
    for (std::size_t i = 0; i < dets.size(); ++i) {
        const std::int32_t codes[] = {0, 1, 8, 9, 16, 17};
        // Detectors 0 to 29 take code 0, 30 to 59 take code 8, and the last six take one entry
        // each from the list, so detector 65 gets code 17.
        dets[i].configure(i < 30 ? 0 : i < 60 ? 8 : codes[i - 60]);
        dets[i].init(8000);
        // Each group of thirty covers 100 to 3000 Hz in 100 Hz steps, so detector 31 is at 200 Hz;
        // the last six share 1500 Hz.
        dets[i].setFrequency(i < 60 ? static_cast<std::int32_t>(100 * (i % 30 + 1)) : 1500);
        dets[i].reset();
    }
    const auto x = pskBlock();
    char out[10];
    // The detectors keep their state between iterations and share one output buffer, which is not
    // read afterwards.
    for (auto _ : state)
        for (auto& d : dets) benchmark::DoNotOptimize(d.process(x.data(), 512, 1, out, 10));
    state.SetLabel("one 512-sample block at 8000 Hz (64 ms)");
}
BENCHMARK(BM_PskSixtySixDetectors)->Unit(benchmark::kMicrosecond);

// The same front end per channel in liquid-dsp: oscillator mix-down, then the
// 35-tap decimation filter twice by 4 (the PSK31 path; PSK63 and 125 do less).
void BM_LiquidSixtySixMixDecimate(benchmark::State& state)
{
    float taps[35];
    float half[18] = {-0.0002120364f, -0.0007025243f, -0.001668053f, -0.00319348f, -0.005189975f, -0.007286209f,
                      -0.008771423f,  -0.00862721f,   -0.005673565f, 0.001178472f, 0.01261353f,   0.02861571f,
                      0.04828071f,    0.06981205f,    0.09073501f,   0.1083038f,   0.120019f,     0.1241341f};
    // The filter is symmetric, so 18 values give 35 taps; at i = 17 both indices meet on the
    // centre tap. The taps sum to about 1, which keeps the level at low frequencies.
    for (int i = 0; i < 18; ++i) taps[i] = taps[34 - i] = half[i];
    // Both decimators use the same taps, but each needs an object of its own because it holds the
    // filter's past samples. The handles must be destroyed by hand after the loop.
    struct channel {
        nco_crcf nco;
        firdecim_crcf first, second;
    };
    std::vector<channel> ch(66);
    for (std::size_t i = 0; i < ch.size(); ++i) {
        ch[i].nco = nco_crcf_create(LIQUID_NCO);
        // liquid-dsp takes the frequency in radians per sample, so 100 Hz at 8000 Hz is about
        // 0.0785.
        nco_crcf_set_frequency(ch[i].nco, static_cast<float>(2.0 * M_PI * 100.0 * static_cast<double>(i % 30 + 1) / 8000.0));
        ch[i].first = firdecim_crcf_create(4, taps, 35);
        ch[i].second = firdecim_crcf_create(4, taps, 35);
    }
    const auto x = pskBlock();
    std::vector<std::complex<float>> in(512);
    for (std::size_t i = 0; i < 512; ++i) in[i] = {x[i], 0.0f};
    std::vector<std::complex<float>> mixed(512), once(128), twice(32);
    for (auto _ : state) {
        for (auto& c : ch) {
            nco_crcf_mix_block_down(c.nco, in.data(), mixed.data(), 512);
            // The count is of output samples, not input: 128 here uses up 512, and 32 in the next
            // call uses up 128. The rate falls from 8000 to 2000 to 500 Hz.
            firdecim_crcf_execute_block(c.first, mixed.data(), 128, once.data());
            firdecim_crcf_execute_block(c.second, once.data(), 32, twice.data());
            benchmark::DoNotOptimize(twice.data());
        }
    }
    for (auto& c : ch) {
        nco_crcf_destroy(c.nco);
        firdecim_crcf_destroy(c.first);
        firdecim_crcf_destroy(c.second);
    }
    state.SetLabel("mixing and decimation only, no filters, AFC or decoding");
}
BENCHMARK(BM_LiquidSixtySixMixDecimate)->Unit(benchmark::kMicrosecond);

// Sets both the length of the generated audio and the numerator of the speed counters, so the two
// stay in step when it changes.
constexpr double audioSeconds = 20.0;

std::vector<std::complex<float>> rttyAudio()
{
    vc::rtty::rttyTransmitter tx;
    const std::string text = "RYRYRYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 ";
    std::size_t next = 0;
    // The source starts the text again at its end, so the transmitter has characters for the whole
    // 20 s (960000 samples).
    tx.setSource([&] { return static_cast<unsigned char>(text[next++ % text.size()]); });
    std::vector<std::complex<float>> x(static_cast<std::size_t>(48000 * audioSeconds));
    tx.generate(x.data(), static_cast<int>(x.size()));
    return x;
}

// Multiplies the keyer's envelope by a complex 650 Hz carrier. BM_CwReceive mixes down by the same
// 650 Hz, so the two figures must change together.
std::vector<std::complex<float>> cwAudio()
{
    vc::cw::cwKeyer k;
    k.setWpm(20.0);
    const std::string text = "cq cq de k1abc k1abc test ";
    std::size_t next = 0;
    const vc::cw::cwKeyer::source s = [&] { return static_cast<unsigned char>(text[next++ % text.size()]); };
    std::vector<std::complex<float>> x(static_cast<std::size_t>(48000 * audioSeconds));
    bool idle = false;
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = std::complex<float>(static_cast<float>(k.next(s, idle)), 0.0f) *
               std::polar(1.0f, static_cast<float>(2.0 * M_PI * 650.0 * static_cast<double>(i) / 48000.0));
    return x;
}

// Writes the real part as 16-bit mono at 48000 Hz and returns the path; the caller removes the
// file. Header fields and samples go out in the host's byte order, so this relies on a
// little-endian machine.
std::string writeWav(const std::vector<std::complex<float>>& x, const char* name)
{
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    const auto put32 = [&](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
    const auto put16 = [&](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    put32(36 + static_cast<std::uint32_t>(x.size() * 2));
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(16), put16(1), put16(1), put32(48000), put32(96000), put16(2), put16(16);
    std::fwrite("data", 1, 4, f);
    put32(static_cast<std::uint32_t>(x.size() * 2));
    for (const auto& z : x) {
        // Half scale leaves headroom: 1.0 becomes 16384, and values up to 2.0 in size still fit in
        // 16 bits.
        const auto s = static_cast<std::int16_t>(std::lround(z.real() * 0.5f * 32767.0f));
        std::fwrite(&s, 2, 1, f);
    }
    std::fclose(f);
    return path;
}

// Returns user plus system time of the children that have ended and been waited for. The total
// grows over the life of the program, so callers take a difference.
double childCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// std::system waits for the command, so its CPU time is in the total when the second reading is
// taken. The shell's own share is included. The benchmark must be registered with UseManualTime
// for the reported time to be this one.
void peer(benchmark::State& state, const std::string& command)
{
    for (auto _ : state) {
        const double before = childCpuSeconds();
        if (std::system(command.c_str()) != 0) state.SkipWithError("peer failed");
        state.SetIterationTime(childCpuSeconds() - before);
    }
    // kIsRate divides by the measured time, here the child's CPU seconds: three passes of 20 s
    // that use 1.5 s in total give 40.
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(audioSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RttyReceive(benchmark::State& state)
{
    // Our receiver takes the analytic signal; the transmitter's IQ is one.
    const auto x = rttyAudio();
    for (auto _ : state) {
        // A new receiver for each pass makes it start cold, as the peer's process does.
        vc::rtty::rttyReceiver rx;
        std::string text;
        // Its standard-output lines are the mode's; they go to the terminal here as well.
        for (std::size_t at = 0; at + 512 <= x.size(); at += 512) rx.process(x.data() + at, 512, 2170.0, text, {});
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(audioSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RttyReceive)->Unit(benchmark::kMillisecond);

void BM_MinimodemRttyReceive(benchmark::State& state)
{
    const std::string wav = writeWav(rttyAudio(), "vc-bench-rtty.wav");
    // The mark at 2170 Hz matches the frequency given to our receiver, and the space lies 170 Hz
    // below it. Making and writing the audio stays outside the measured time.
    peer(state, "minimodem --rx rtty -M 2170 -S 2000 -q -f " + wav + " >/dev/null 2>&1");
    std::filesystem::remove(wav);
}
BENCHMARK(BM_MinimodemRttyReceive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CwReceive(benchmark::State& state)
{
    // The mode's decoder reads every 32nd magnitude of the baseband.
    auto x = cwAudio();
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] *= std::polar(1.0f, static_cast<float>(-2.0 * M_PI * 650.0 * static_cast<double>(i) / 48000.0));
    for (auto _ : state) {
        vc::cw::cwDecoder d;
        std::string text;
        // Every 32nd sample of 48000 Hz audio gives the decoder 1500 magnitudes a second, 30000 in
        // a pass.
        for (std::size_t i = 0; i < x.size(); i += 32) d.sample(std::abs(x[i]), text);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(audioSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel("decoder only, baseband given");
}
BENCHMARK(BM_CwReceive)->Unit(benchmark::kMillisecond);

void BM_MultimonCwReceive(benchmark::State& state)
{
    const std::string wav = writeWav(cwAudio(), "vc-bench-cw.wav");
    // A dit at 20 words per minute lasts 1200 / 20 = 60 ms, so the dit and gap options must follow
    // the speed set in cwAudio.
    peer(state, "multimon-ng -q -a MORSE_CW -d 60 -g 60 -t wav " + wav + " >/dev/null 2>&1");
    std::filesystem::remove(wav);
}
BENCHMARK(BM_MultimonCwReceive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
