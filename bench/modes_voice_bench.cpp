// The voice modes per 512-sample block, beside liquid-dsp in the same run and on
// the same signals; the time column is the time of one block. The peers do less: liquid-dsp's modems have no speech chain,
// so each is paired with one 1024-tap FIR filter (complex for the transmit
// rows, real for the receive rows) where our modes run two or three 1536- and
// 2048-tap fast-convolution filters, a clipper and a limiter. "x realtime" is
// the block's duration over its time (shown per second by the library).
#include "modes/am/am_mod_demod.h"
#include "modes/fm/fm_mod_demod.h"
#include "modes/ssb/ssb_mod_demod.h"

#include <benchmark/benchmark.h>
#include <liquid/liquid.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace {

using vc::buff;
using vc::complexf;

// Times one 512-sample block through each voice mode and through a liquid-dsp chain given the same
// input. The signals are built before timing starts, as 64 consecutive blocks that the loops cycle
// through, so synthesis costs nothing in the results. Transmit rows start from microphone tones,
// receive rows from FM IQ. Every row ends in report, which turns the iteration count into a
// multiple of real time.
constexpr std::uint32_t blockSize = 512;
constexpr std::uint32_t peerTaps = 1024;

// Speech-band microphone blocks (three tones), as the transceiver hands them over.
std::vector<buff<complexf>> micBlocks(std::uint32_t blocks)
{
    std::vector<buff<complexf>> out;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        buff<complexf> m(blockSize);
        for (std::uint32_t i = 0; i < blockSize; ++i) {
            // The sample index runs on across blocks (block 1 starts at 512), so the tones have no
            // phase jump at block edges. A jump comes only when a loop wraps from block 63 to
            // block 0.
            const double n = double(b * blockSize + i);
            // At 48 kHz the steps per sample give about 500, 1604 and 2521 Hz, all inside the 300
            // to 2800 Hz transmit filter. The sum cannot exceed 0.45.
            const float v = float(0.2 * std::sin(0.0654 * n) + 0.15 * std::sin(0.21 * n) + 0.1 * std::sin(0.33 * n));
            m[i] = complexf(0.707f * v, 0.707f * v);
        }
        out.push_back(m);
    }
    return out;
}

// FM IQ of a speech-band tone at `rate`, `deviation` Hz.
std::vector<buff<complexf>> fmBlocks(std::uint32_t blocks, double rate, double deviation, bool pilot)
{
    std::vector<buff<complexf>> out;
    // Kept outside the block loop: restarting it for each block would put a click in the
    // demodulated audio.
    double phase = 0.0;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        buff<complexf> iq(blockSize);
        for (std::uint32_t i = 0; i < blockSize; ++i) {
            const double n = double(b * blockSize + i);
            double m = 0.5 * std::sin(2.0 * M_PI * 1000.0 * n / rate);
            // A stereo multiplex: the sum signal, the difference signal on a suppressed 38 kHz
            // subcarrier, and the 19 kHz pilot at half its frequency and locked to it. The peak is
            // at most 0.225 + 0.15 + 0.1 = 0.475, or about 35.6 kHz of swing at 75 kHz deviation.
            if (pilot) m = 0.45 * m + 0.3 * m * std::sin(2.0 * M_PI * 38000.0 * n / rate) + 0.1 * std::sin(2.0 * M_PI * 19000.0 * n / rate);
            // Frequency is integrated into phase. With a deviation of 5000, a rate of 48000 and m
            // at 0.5, one step is about 0.33 radians.
            phase += 2.0 * M_PI * deviation * m / rate;
            iq[i] = complexf(float(std::cos(phase)), float(std::sin(phase)));
        }
        out.push_back(iq);
    }
    return out;
}

// kIsRate divides the signal time processed by the elapsed time. A 48 kHz block lasts 10.67 ms, so
// handling it in 0.1 ms shows as about 107.
void report(benchmark::State& state, double blockSeconds)
{
    state.SetItemsProcessed(state.iterations() * blockSize);
    state.counters["x realtime"] =
        benchmark::Counter(double(state.iterations()) * blockSeconds, benchmark::Counter::kIsRate);
}

// The output buffer is allocated once and reused. DoNotOptimize keeps the compiler from discarding
// a result that is not read.
template <class Mode>
void transmit(benchmark::State& state, std::shared_ptr<Mode> mode)
{
    const auto mic = micBlocks(64);
    buff<complexf> out(blockSize);
    std::uint32_t k = 0;
    for (auto _ : state) {
        mode->modulate(mic[k], out);
        k = (k + 1) % 64;
        benchmark::DoNotOptimize(out.data());
    }
    report(state, blockSize / 48000.0);
}

void ssbTransmit(benchmark::State& state)
{
    auto mode = std::make_shared<vc::ssbModDemod>(nullptr);
    mode->setTxFilter(300, 2800);
    transmit(state, mode);
}

void amTransmit(benchmark::State& state) { transmit(state, std::make_shared<vc::amModDemod>(nullptr)); }

// The 88.5 Hz CTCSS tone is extra work here that the liquid row does not have.
void nbfmTransmit(benchmark::State& state)
{
    auto mode = std::make_shared<vc::fmModDemod>(nullptr);
    mode->deviation.set(5000.0, false);
    mode->CTCSS.set(88.5, false);
    transmit(state, mode);
}

// The deviation sets both the test signal and the demodulator, so the two agree. The stereo flag
// likewise adds the pilot to the signal and turns on the mode's stereo setting.
void receive(benchmark::State& state, double rate, double deviation, bool stereo)
{
    auto mode = std::make_shared<vc::fmModDemod>(nullptr);
    mode->deviation.set(deviation, false);
    mode->Stereo.set(stereo, false);
    const auto iq = fmBlocks(64, rate, deviation, stereo);
    std::uint32_t k = 0;
    for (auto _ : state) {
        const buff<float> audio = mode->demodulate(iq[k]);
        k = (k + 1) % 64;
        benchmark::DoNotOptimize(audio.data());
    }
    report(state, blockSize / rate);
}

void nbfmReceive(benchmark::State& state) { receive(state, 48000.0, 5000.0, false); }
// At 384 kHz a block lasts only 1.33 ms, so the same multiple of real time needs eight times the
// speed of the 48 kHz row.
void wideStereoReceive(benchmark::State& state) { receive(state, 384000.0, 75000.0, true); }

// liquid-dsp: the modem on one 1024-tap complex FIR.
void liquidTransmit(benchmark::State& state, liquid_ampmodem_type type, int suppressed)
{
    const auto mic = micBlocks(64);
    ampmodem modem = ampmodem_create(0.8f, type, suppressed);
    // The cutoff is a fraction of the sample rate: 0.06 is 2880 Hz at 48 kHz, with 80 dB of
    // stopband attenuation.
    firfilt_cccf filter = firfilt_cccf_create_kaiser(peerTaps, 0.06f, 80.0f, 0.0f);
    std::vector<float> audio(blockSize);
    std::vector<std::complex<float>> s(blockSize), y(blockSize);
    std::uint32_t k = 0;
    for (auto _ : state) {
        // This copy is inside the timed loop and counts towards liquid's time.
        for (std::uint32_t i = 0; i < blockSize; ++i) audio[i] = mic[k][i].real();
        ampmodem_modulate_block(modem, audio.data(), blockSize, s.data());
        firfilt_cccf_execute_block(filter, s.data(), blockSize, y.data());
        k = (k + 1) % 64;
        benchmark::DoNotOptimize(y.data());
    }
    report(state, blockSize / 48000.0);
    firfilt_cccf_destroy(filter);
    ampmodem_destroy(modem);
}

// The last argument suppresses the carrier; the AM row below passes 0 to keep it.
void liquidSsbTransmit(benchmark::State& state) { liquidTransmit(state, LIQUID_AMPMODEM_USB, 1); }
void liquidAmTransmit(benchmark::State& state) { liquidTransmit(state, LIQUID_AMPMODEM_DSB, 0); }

void liquidNbfmTransmit(benchmark::State& state)
{
    const auto mic = micBlocks(64);
    freqmod modem = freqmod_create(5000.0f / 48000.0f);
    // Filters the real audio before modulation, whereas liquidTransmit filters the complex signal
    // after it.
    firfilt_rrrf filter = firfilt_rrrf_create_kaiser(peerTaps, 0.06f, 80.0f, 0.0f);
    std::vector<float> audio(blockSize), shaped(blockSize);
    std::vector<std::complex<float>> s(blockSize);
    std::uint32_t k = 0;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < blockSize; ++i) audio[i] = mic[k][i].real();
        firfilt_rrrf_execute_block(filter, audio.data(), blockSize, shaped.data());
        freqmod_modulate_block(modem, shaped.data(), blockSize, s.data());
        k = (k + 1) % 64;
        benchmark::DoNotOptimize(s.data());
    }
    report(state, blockSize / 48000.0);
    firfilt_rrrf_destroy(filter);
    freqmod_destroy(modem);
}

void liquidReceive(benchmark::State& state, double rate, double deviation, bool pilot)
{
    const auto iq = fmBlocks(64, rate, deviation, pilot);
    freqdem modem = freqdem_create(float(deviation / rate));
    // 15 kHz is 0.3125 of a 48 kHz rate but about 0.039 of 384 kHz. In the wide case this removes
    // the pilot and subcarrier, leaving mono audio with no stereo decoding.
    firfilt_rrrf filter = firfilt_rrrf_create_kaiser(peerTaps, float(15000.0 / rate), 80.0f, 0.0f);
    std::vector<float> m(blockSize), y(blockSize);
    std::uint32_t k = 0;
    for (auto _ : state) {
        freqdem_demodulate_block(modem, reinterpret_cast<std::complex<float>*>(iq[k].data()), blockSize, m.data());
        firfilt_rrrf_execute_block(filter, m.data(), blockSize, y.data());
        k = (k + 1) % 64;
        benchmark::DoNotOptimize(y.data());
    }
    report(state, blockSize / rate);
    firfilt_rrrf_destroy(filter);
    freqdem_destroy(modem);
}

void liquidNbfmReceive(benchmark::State& state) { liquidReceive(state, 48000.0, 5000.0, false); }
void liquidWideReceive(benchmark::State& state) { liquidReceive(state, 384000.0, 75000.0, true); }

} // namespace

// Registered in pairs, so each mode's row is followed by its liquid peer.
BENCHMARK(ssbTransmit);
BENCHMARK(liquidSsbTransmit);
BENCHMARK(amTransmit);
BENCHMARK(liquidAmTransmit);
BENCHMARK(nbfmTransmit);
BENCHMARK(liquidNbfmTransmit);
BENCHMARK(nbfmReceive);
BENCHMARK(liquidNbfmReceive);
BENCHMARK(wideStereoReceive);
BENCHMARK(liquidWideReceive);
