#pragma once
// A PSK link for the tests: the modulator's real part at 8000 Hz, as the mode
// hands its detectors, and a detector reading it block by block.
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "modes/psk/psk_demodulator.h"
#include "modes/psk/psk_modulator.h"
#include "modes/psk/psk_tables.h"

namespace vc::test {

constexpr int pskRate = 8000;
constexpr float pskScale = 10000.0f;

// The transmission of `text` after one second of idle (the mode's hold-off after
// key-down), followed by
// `tailSymbols` of idle so that the decoder's delay has passed.
inline std::vector<float> pskSignal(std::int32_t code, const std::string& text, double hz = 1500.0,
                                    int tailSymbols = 40)
{
    psk::CPSKMod mod;
    mod.setMode(code);
    mod.setFrequency(hz);
    mod.init(pskRate, 0.707);
    std::size_t next = 0;
    std::vector<float> out;
    mod.setSource([&]() -> int {
        if (out.size() >= static_cast<std::size_t>(pskRate) && next < text.size()) return static_cast<unsigned char>(text[next++]);
        return psk::CPSKMod::idle;
    });
    const int perSymbol = static_cast<int>(pskRate / psk::symbolRate(code));
    std::vector<std::complex<float>> iq(static_cast<std::size_t>(perSymbol));
    int tail = -1;
    while (tail != 0) {
        mod.generate(iq.data(), perSymbol);
        for (const auto& z : iq) out.push_back(z.real() * pskScale);
        if (tail > 0) --tail;
        else if (tail < 0 && next == text.size()) tail = tailSymbols + 14; // the last word is still in the registers
    }
    return out;
}

inline psk::CPSKDet pskDetector(std::int32_t code, std::int32_t hz = 1500)
{
    psk::CPSKDet det;
    det.configure(code);
    det.init(pskRate);
    // A detector is re-tuned from elsewhere, which starts its capture.
    det.setFrequency(hz + 100);
    det.setFrequency(hz);
    det.reset();
    return det;
}

// Runs the detector over `x` in 512-sample blocks; `perBlock` sees each block's text.
template <class F>
std::string pskReceive(psk::CPSKDet& det, const std::vector<float>& x, F&& perBlock)
{
    std::string text;
    char chars[64];
    for (std::size_t at = 0; at + 512 <= x.size(); at += 512) {
        const int n = det.process(x.data() + at, 512, 1, chars, 64);
        text.append(chars, static_cast<std::size_t>(n));
        perBlock(at / 512, std::string(chars, static_cast<std::size_t>(n)));
    }
    return text;
}

inline std::string pskReceive(psk::CPSKDet& det, const std::vector<float>& x)
{
    return pskReceive(det, x, [](std::size_t, const std::string&) {});
}

} // namespace vc::test
