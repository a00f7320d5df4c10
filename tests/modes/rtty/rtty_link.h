#pragma once
// An RTTY link for the tests: our transmitter's IQ, noise kept to the band the
// receiver reads, our receiver.
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "modes/rtty/rtty_receiver.h"
#include "modes/rtty/rtty_transmitter.h"

namespace vc::test {

// `text` after `leadChars` idle characters, then `tailChars` more idle; a 0 byte in
// the text is a pause of one idle character.
inline std::vector<std::complex<float>> rttySignal(const std::string& text, int leadChars = 4, int tailChars = 4)
{
    rtty::rttyTransmitter tx;
    std::size_t next = 0;
    int lead = leadChars, tail = tailChars + 1;
    bool done = false;
    tx.setSource([&]() -> int {
        if (lead > 0) return --lead, 0;
        if (next < text.size()) return static_cast<unsigned char>(text[next++]);
        if (--tail <= 0) done = true;
        return 0;
    });
    std::vector<std::complex<float>> out;
    std::vector<std::complex<float>> block(512);
    while (!done) {
        tx.generate(block.data(), 512);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// Complex noise at `snrDb` of the signal's mean power over the noise in 2500 Hz,
// on the samples the receiver reads (every eighth): what an ideal anti-alias
// filter before its decimation would leave.
inline void addReadNoise(std::vector<std::complex<float>>& x, double snrDb, unsigned seed)
{
    double power = 0.0;
    for (const auto& z : x) power += std::norm(z);
    power /= static_cast<double>(x.size());
    const double density = power / std::pow(10.0, snrDb / 10.0) / 2500.0;
    const double sigma = std::sqrt(density * 6000.0 / 2.0);
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, sigma);
    for (std::size_t i = 0; i < x.size(); i += 8)
        x[i] += std::complex<float>(static_cast<float>(g(rng)), static_cast<float>(g(rng)));
}

inline std::string rttyReceive(const std::vector<std::complex<float>>& x, double markHz = 2170.0)
{
    rtty::rttyReceiver rx;
    std::string text;
    for (std::size_t at = 0; at + 512 <= x.size(); at += 512) rx.process(x.data() + at, 512, markHz, text, {});
    return text;
}

} // namespace vc::test
