/*
 * Plays a list of tone numbers by turning a unit phasor a little each sample. The phasor carries
 * over between symbols and blocks, so the phase does not jump when the frequency changes. start
 * loads the list; produce then fills blocks of any size and returns true once, in the call that
 * finds the list used up.
 */
#include "modes/jt/tone_transmitter.h"

#include "modes/jt/gaussian_steps.h"

#include <algorithm>
#include <cmath>

namespace vc::jt {

namespace {

constexpr double twoPi = 2.0 * 3.1415927; // the rotation's own constant, not full-precision pi

std::complex<double> rotation(double frequency) { return std::polar(1.0, twoPi * frequency / 48000.0); }

// Rises from 0 at count 0 through 0.49 halfway to 0.98 at taperSamples. The last symbol passes its
// samples left instead, so the same curve falls.
double taper(std::int32_t count, std::int32_t taperSamples)
{
    if (taperSamples <= 0 || count >= taperSamples) return 0.98;
    return 0.98 * (0.5 + 0.5 * std::cos(M_PI * (taperSamples - count) / taperSamples));
}

} // namespace

void toneTransmitter::start(buff<float> tones, std::int32_t symbolBeforeFirst)
{
    tones_ = std::move(tones);
    symbol_ = symbolBeforeFirst;
    // Makes produce step to the next symbol before its first sample.
    samplesLeft_ = 0;
    sinceStart_ = 0;
}

// Clamping makes the first and last symbols their own outer neighbours, so shaping bends nothing
// at the ends of the list. tones_ must not be empty.
double toneTransmitter::frequencyOf(std::int64_t k, const toneSettings& s) const
{
    const std::int64_t last = static_cast<std::int64_t>(tones_.size()) - 1;
    const auto i = static_cast<std::uint32_t>(std::clamp<std::int64_t>(k, 0, last));
    return static_cast<double>(tones_[i]) * s.toneSpacing + s.baseFrequency;
}

bool toneTransmitter::produce(buff<complexf> out, const toneSettings& s)
{
    const std::uint32_t n = out.size();
    if (tones_.size() == 0) {
        std::fill_n(out.data(), n, complexf{});
        return false;
    }
    // One NaN would otherwise persist and silence every later message.
    const double magnitude = std::abs(phasor_);
    phasor_ = std::isfinite(magnitude) && magnitude > 0.0 ? phasor_ / magnitude : std::complex<double>(1.0, 0.0);

    const std::int32_t S = std::max(1, s.samplesPerSymbol);
    const std::int32_t H = S / 2;
    const bool shaped = s.freqDevTable >= 1;
    const gaussianStep& table = gaussianStepFor(s.freqDevTable);
    const auto count = static_cast<std::int64_t>(tones_.size());
    std::uint32_t done = 0;
    while (done < n) {
        if (samplesLeft_ == 0) {
            ++symbol_;
            if (symbol_ >= count) {
                std::fill(out.data() + done, out.data() + n, complexf{});
                // Without tones the next call gives silence and returns false.
                tones_ = buff<float>();
                return true;
            }
            samplesLeft_ = S;
            current_ = frequencyOf(symbol_, s);
            previous_ = frequencyOf(static_cast<std::int64_t>(symbol_) - 1, s);
            next_ = frequencyOf(static_cast<std::int64_t>(symbol_) + 1, s);
            step_ = rotation(current_);
        }
        const std::uint32_t run = std::min<std::uint32_t>(static_cast<std::uint32_t>(samplesLeft_), n - done);
        for (std::uint32_t r = 0; r < run; ++r) {
            double amplitude = 0.98;
            if (shaped) {
                const std::int32_t j = S - samplesLeft_;
                // Each half blends with the nearer neighbour, and the weights meet near one half
                // at the symbol's edges. With S = 7680, j = 0 reads the table at 511.87 for
                // previous_ and at 512 for current_; at j = H the neighbour has almost no weight.
                const double frequency =
                    j < H ? previous_ * interpolate(table, (H - j - 1) * 1024.0 / S) + current_ * interpolate(table, (j + H) * 1024.0 / S)
                          : next_ * interpolate(table, (j - H) * 1024.0 / S) + current_ * interpolate(table, (S + H - j - 1) * 1024.0 / S);
                phasor_ *= rotation(frequency);
                amplitude = symbol_ == count - 1 ? taper(samplesLeft_, s.taperSamples) : taper(sinceStart_, s.taperSamples);
            } else {
                phasor_ *= step_;
            }
            const std::complex<double> z = symbol_ < 0 ? std::complex<double>() : amplitude * phasor_;
            out[done + r] = complexf(static_cast<float>(z.real()), static_cast<float>(z.imag()));
            ++sinceStart_;
            --samplesLeft_;
        }
        done += run;
    }
    return false;
}

} // namespace vc::jt
