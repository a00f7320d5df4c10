#pragma once
// Measures the keyboard-mode tests share: noise at a stated SNR and the
// character error rate of a received text against the sent one.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace vc::test {

// Adds real Gaussian noise so that the mean power of `signal` over the noise power
// in `bandHz` (of the rate's rate/2) is `snrDb`; the signal power counts only the
// samples from `from` on (the keyed part, not a silent lead).
inline void addNoise(std::vector<float>& x, double snrDb, double rate, double bandHz = 2500.0, std::size_t from = 0,
                     unsigned seed = 1)
{
    double power = 0.0;
    for (std::size_t i = from; i < x.size(); ++i) power += static_cast<double>(x[i]) * x[i];
    power /= static_cast<double>(std::max<std::size_t>(1, x.size() - from));
    const double inBand = power / std::pow(10.0, snrDb / 10.0);
    const double sigma = std::sqrt(inBand * (rate / 2.0) / bandHz);
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, sigma);
    for (auto& v : x) v += static_cast<float>(gauss(rng));
}

// Edit distance over the sent length: insertions, deletions and substitutions all count.
inline double characterErrorRate(const std::string& sent, const std::string& received)
{
    std::vector<std::size_t> row(received.size() + 1);
    for (std::size_t j = 0; j <= received.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= sent.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= received.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (sent[i - 1] == received[j - 1] ? 0u : 1u)});
            diagonal = up;
        }
    }
    return sent.empty() ? 0.0 : static_cast<double>(row[received.size()]) / static_cast<double>(sent.size());
}

} // namespace vc::test
