#pragma once
// The library's own FreeDV path, linked to codec2, as the peer the mode is held
// against: a receiver (low-pass, take every D-th sample, freedv_comprx as nin
// asks) and a transmitter at the modem rate. Every modem these open, and every
// modem a mode opens through testFreeDVApi(), sends and counts test frames, so
// bit errors can be counted on either side.
#include <codec2/freedv_api.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "modes/freedv/freedv_api.h"

namespace vc::test {

using cvec = std::vector<std::complex<float>>;

// Every handle the wrapped open made, latest last.
inline std::vector<struct freedv*>& openedModems()
{
    static std::vector<struct freedv*> handles;
    return handles;
}

inline struct freedv* openWithTestFrames(int mode)
{
    struct freedv* h = ::freedv_open(mode);
    if (h != nullptr) freedv_set_test_frames(h, 1);
    openedModems().push_back(h);
    return h;
}

// A table over the real library whose open is openWithTestFrames.
inline FreeDVApi& testFreeDVApi()
{
    static FreeDVApi* api = [] {
        auto* a = new FreeDVApi();
        a->wrapOpen(&openWithTestFrames);
        a->load();
        return a;
    }();
    return *api;
}

// A table over the real library as the engine opens it: speech frames, no test
// frames (a modem counting test frames decodes no speech in the FSK modes).
inline FreeDVApi& plainFreeDVApi()
{
    static FreeDVApi* api = [] {
        auto* a = new FreeDVApi();
        a->load();
        return a;
    }();
    return *api;
}

// Windowed-sinc complex low-pass at 48 kHz, by direct convolution: written here
// so that the peer's filter owes nothing to the engine's.
class testLowPass {
public:
    explicit testLowPass(double cutoffHz, int taps = 257) : taps_(static_cast<std::size_t>(taps)), line_(taps_.size())
    {
        const int m = taps - 1;
        for (int k = 0; k < taps; ++k) {
            const double t = k - m / 2.0;
            const double x = 2.0 * cutoffHz / 48000.0;
            const double sinc = t == 0.0 ? x : std::sin(std::numbers::pi * x * t) / (std::numbers::pi * t);
            const double w = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * k / m) + 0.08 * std::cos(4 * std::numbers::pi * k / m);
            taps_[static_cast<std::size_t>(k)] = static_cast<float>(sinc * w);
        }
    }
    cvec process(const cvec& in)
    {
        cvec out(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            line_[pos_] = in[i];
            std::complex<float> acc{};
            std::size_t j = pos_;
            for (float t : taps_) {
                acc += line_[j] * t;
                j = j == 0 ? line_.size() - 1 : j - 1;
            }
            out[i] = acc;
            pos_ = (pos_ + 1) % line_.size();
        }
        return out;
    }

private:
    std::vector<float> taps_;
    cvec line_;
    std::size_t pos_ = 0;
};

inline double meanPower(const cvec& x)
{
    double p = 0.0;
    for (auto z : x) p += std::norm(z);
    return x.empty() ? 0.0 : p / static_cast<double>(x.size());
}

// Complex white noise over the whole band at `rate`, at `snrDb` below `signalPower`
// in 3 kHz.
inline void addNoise(cvec& x, double signalPower, double snrDb, int rate, unsigned seed)
{
    const double in3k = signalPower / std::pow(10.0, snrDb / 10.0);
    const double sigma = std::sqrt(in3k * rate / 3000.0 / 2.0);
    std::mt19937 gen(seed);
    std::normal_distribution<double> n(0.0, sigma);
    for (auto& z : x) z += std::complex<float>(static_cast<float>(n(gen)), static_cast<float>(n(gen)));
}

struct receiveCount {
    double syncSeconds = -1.0; // first time the modem reported sync, -1 never
    int bits = 0;
    int errors = 0;
    bool syncAtEnd = false; // sync as the last frame left it
    double ber() const { return bits > 0 ? static_cast<double>(errors) / bits : 1.0; }
};

// Bit counts start once the modem has had time to lock: the frames around the
// lock count random bits even in the library's own loop (700D with 160 ms of
// silence before the signal: 1.0 %), so a receiver forgets them at this time.
inline constexpr double countFromSeconds = 1.5;

inline void restartCounts(struct freedv* f)
{
    freedv_set_total_bits(f, 0);
    freedv_set_total_bit_errors(f, 0);
    freedv_set_total_bits_coded(f, 0);
    freedv_set_total_bit_errors_coded(f, 0);
}

// Bits and errors after the decoder where the mode has one, else the raw ones.
inline void readCounts(struct freedv* f, receiveCount& c)
{
    const int coded = freedv_get_total_bits_coded(f);
    c.bits = coded > 0 ? coded : freedv_get_total_bits(f);
    c.errors = coded > 0 ? freedv_get_total_bit_errors_coded(f) : freedv_get_total_bit_errors(f);
}

// The library's receive path over 48 kHz IQ: low-pass when the modem runs below
// 48 kHz, every D-th sample scaled to the level the library works at.
class libraryReceiver {
public:
    explicit libraryReceiver(int mode) : f_(openWithTestFrames(mode))
    {
        d_ = 48000 / freedv_get_modem_sample_rate(f_);
        speech_.resize(static_cast<std::size_t>(freedv_get_n_max_speech_samples(f_)));
    }
    ~libraryReceiver() { freedv_close(f_); }
    libraryReceiver(const libraryReceiver&) = delete;
    libraryReceiver& operator=(const libraryReceiver&) = delete;

    // Feeds the whole signal at the given scale; returns the counts.
    receiveCount run(const cvec& x48, float scale)
    {
        cvec x = x48;
        if (d_ > 1) {
            testLowPass lp(0.45 * 48000.0 / d_);
            x = lp.process(x48);
        }
        std::vector<COMP> in;
        receiveCount c;
        for (std::size_t i = 0; i < x.size(); i += static_cast<std::size_t>(d_)) {
            in.push_back(COMP{x[i].real() * scale, x[i].imag() * scale});
            if (static_cast<int>(in.size()) == freedv_nin(f_)) {
                const int n = freedv_comprx(f_, speech_.data(), in.data());
                decoded.insert(decoded.end(), speech_.begin(), speech_.begin() + n);
                in.clear();
                if (c.syncSeconds < 0 && freedv_get_sync(f_)) c.syncSeconds = static_cast<double>(i) / 48000.0;
            }
            if (i == static_cast<std::size_t>(countFromSeconds * 48000.0) / static_cast<std::size_t>(d_) * static_cast<std::size_t>(d_)) restartCounts(f_);
        }
        readCounts(f_, c);
        c.syncAtEnd = freedv_get_sync(f_) != 0;
        return c;
    }

    std::vector<short> decoded;

private:
    struct freedv* f_;
    int d_ = 1;
    std::vector<short> speech_;
};

// The library's own transmitter at the modem rate, test frames or `speech`.
inline cvec libraryTransmit(int mode, double seconds, const std::vector<short>* speech = nullptr)
{
    struct freedv* f = openWithTestFrames(mode);
    if (speech != nullptr) freedv_set_test_frames(f, 0);
    const int ns = freedv_get_n_speech_samples(f);
    const int nm = freedv_get_n_nom_modem_samples(f);
    const auto total = static_cast<std::size_t>(seconds * freedv_get_modem_sample_rate(f));
    std::vector<short> in(static_cast<std::size_t>(ns), 0);
    std::vector<COMP> out(static_cast<std::size_t>(nm));
    std::vector<short> real(static_cast<std::size_t>(nm));
    cvec x;
    std::size_t used = 0;
    while (x.size() < total) {
        for (int k = 0; k < ns; ++k)
            in[static_cast<std::size_t>(k)] = speech != nullptr && used < speech->size() ? (*speech)[used++] : 0;
        if (mode == FREEDV_MODE_800XA) {
            freedv_tx(f, real.data(), in.data());
            for (int k = 0; k < nm; ++k) x.emplace_back(real[static_cast<std::size_t>(k)], 0.0f);
        } else {
            freedv_comptx(f, out.data(), in.data());
            for (const auto& z : out) x.emplace_back(z.real, z.imag);
        }
    }
    freedv_close(f);
    return x;
}

// The library's receiver at the modem rate, for the library-only loop.
inline receiveCount libraryReceiveAtModemRate(int mode, const cvec& x, std::vector<short>* decoded = nullptr)
{
    struct freedv* f = openWithTestFrames(mode);
    if (decoded != nullptr) freedv_set_test_frames(f, 0);
    std::vector<short> speech(static_cast<std::size_t>(freedv_get_n_max_speech_samples(f)));
    std::vector<COMP> in;
    receiveCount c;
    const double rate = freedv_get_modem_sample_rate(f);
    for (std::size_t i = 0; i < x.size(); ++i) {
        in.push_back(COMP{x[i].real(), x[i].imag()});
        if (static_cast<int>(in.size()) == freedv_nin(f)) {
            const int n = freedv_comprx(f, speech.data(), in.data());
            if (decoded != nullptr) decoded->insert(decoded->end(), speech.begin(), speech.begin() + n);
            in.clear();
            if (c.syncSeconds < 0 && freedv_get_sync(f)) c.syncSeconds = static_cast<double>(i) / rate;
        }
        if (i == static_cast<std::size_t>(countFromSeconds * rate)) restartCounts(f);
    }
    readCounts(f, c);
    c.syncAtEnd = freedv_get_sync(f) != 0;
    freedv_close(f);
    return c;
}

} // namespace vc::test
