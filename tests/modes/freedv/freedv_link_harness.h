#pragma once
// Our FreeDV transmitter and receiver over 48 kHz IQ, beside the library's own
// path (freedv_reference.h): the signal ours sends, through a transmit-filter
// stand-in, with noise, into either receiver.
#include <memory>

#include "core/radio/radio_harness.h"
#include "modes/freedv/freedv_mod_demod.h"
#include "freedv_reference.h"

namespace vc::test {

inline std::shared_ptr<FreeDVModDemod> makeFreeDV(ParkedEngine& engine, std::int32_t mode,
                                                  FreeDVApi& api = testFreeDVApi())
{
    auto m = std::make_shared<FreeDVModDemod>(engine.global, api);
    m->Mode.requestSet(mode);
    return m;
}

// Output samples between two modem samples of `mode` (48000 / modem rate).
inline int decimationOf(int mode)
{
    struct freedv* f = ::freedv_open(mode);
    const int d = 48000 / freedv_get_modem_sample_rate(f);
    freedv_close(f);
    return d;
}

// `seconds` of our transmitter's output for silent speech (test frames), smoothed
// as the transceiver's transmit filter would when the modem runs below 48 kHz.
// The first frame, silent while the first speech frame fills, is left out, so
// the signal starts as the library's own transmitter's does: the library's 700E
// and 2020B receivers count no test frames at some start offsets (7680 silent
// samples before the library's own signal: none at any SNR).
inline cvec ourTransmission(FreeDVModDemod& tx, int mode, double seconds, const std::vector<float>* speech = nullptr)
{
    struct freedv* f = ::freedv_open(mode);
    const auto lead = static_cast<std::size_t>(48000 / freedv_get_modem_sample_rate(f) * freedv_get_n_nom_modem_samples(f));
    freedv_close(f);
    const auto total = static_cast<std::size_t>(seconds * 48000.0) + lead;
    cvec x;
    x.reserve(total);
    buff<complexf> mic(512), out(512);
    std::size_t used = 0;
    while (x.size() < total) {
        for (std::uint32_t i = 0; i < 512; ++i) {
            const float s = speech != nullptr && used < speech->size() ? (*speech)[used++] : 0.0f;
            mic[i] = complexf(0.707f * s, 0.707f * s);
        }
        tx.modulate(mic, out);
        x.insert(x.end(), out.begin(), out.end());
    }
    x.erase(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(lead));
    const int d = decimationOf(mode);
    if (d > 1) {
        testLowPass lp(0.45 * 48000.0 / d);
        x = lp.process(x);
    }
    return x;
}

// Our receiver over 48 kHz IQ (through the receive-filter stand-in when the modem
// runs below 48 kHz), counted on the modem it opened (`modem`).
inline receiveCount ourReception(FreeDVModDemod& rx, struct freedv* modem, int mode, const cvec& x,
                                 std::vector<float>* audio = nullptr)
{
    cvec y = x;
    const int d = decimationOf(mode);
    if (d > 1) {
        testLowPass lp(0.45 * 48000.0 / d);
        y = lp.process(x);
    }
    receiveCount c;
    buff<complexf> in(512);
    for (std::size_t at = 0; at + 512 <= y.size(); at += 512) {
        for (std::uint32_t i = 0; i < 512; ++i) in[i] = y[at + i];
        const buff<float> a = rx.demodulate(in);
        if (audio != nullptr) audio->insert(audio->end(), a.begin(), a.end());
        if (c.syncSeconds < 0 && freedv_get_sync(modem)) c.syncSeconds = static_cast<double>(at + 512) / 48000.0;
        if (at / 512 == static_cast<std::size_t>(countFromSeconds * 48000.0) / 512) restartCounts(modem);
    }
    readCounts(modem, c);
    c.syncAtEnd = freedv_get_sync(modem) != 0;
    return c;
}

// Scale that brings a signal's peak to the level the library works at.
inline float libraryScale(const cvec& x)
{
    float peak = 0.0f;
    for (auto z : x) peak = std::max(peak, std::abs(z));
    return peak > 0.0f ? 20000.0f / (1.2f * peak) : 1.0f;
}

} // namespace vc::test
