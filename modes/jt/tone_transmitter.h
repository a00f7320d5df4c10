#pragma once
// The continuous-phase FSK generator of the JT mode: plays a list of tone numbers
// (fractions allowed) one symbol each at 48 kHz, unshaped (the frequency jumps
// at symbol boundaries) or with Gaussian-smoothed steps and raised-cosine tapers.
// The oscillator's phase carries over from one message to the next. Used on the
// transceiver's strand only.
#include "dsp/buffer/buff.h"

#include <complex>
#include <cstdint>

namespace vc::jt {

struct toneSettings {
    std::int32_t samplesPerSymbol = 7680; // >= 1
    double toneSpacing = 6.25;            // Hz per tone number
    double baseFrequency = 0.0;           // Hz of tone 0 (the mode's txFreq)
    std::int32_t freqDevTable = 0;        // < 1 unshaped, else the Gaussian table it names
    std::int32_t taperSamples = 0;        // shaped only
};

class toneTransmitter {
public:
    // Starts `tones`: the first symbol played is symbolBeforeFirst + 1 (a negative
    // one is silent, so a lead-in is whole silent symbols; a late start skips ahead).
    void start(buff<float> tones, std::int32_t symbolBeforeFirst);

    // Fills `out`; after the last symbol the rest is zeros. True when the list
    // ended in this call (it is then emptied and the caller drops ptt). An empty
    // list gives zeros and reads nothing.
    bool produce(buff<complexf> out, const toneSettings& settings);

    bool active() const { return tones_.size() > 0; }
    std::int32_t symbolIndex() const { return symbol_; }
    std::complex<double> phasor() const { return phasor_; }
    // For tests of the persistence rule: a phasor that went bad is reset at the next block.
    void setPhasorForTest(std::complex<double> p) { phasor_ = p; }

private:
    double frequencyOf(std::int64_t k, const toneSettings& s) const;

    buff<float> tones_;
    std::int32_t symbol_ = -1;
    std::int32_t samplesLeft_ = 0;
    double previous_ = 0.0, current_ = 0.0, next_ = 0.0;
    std::complex<double> step_{1.0, 0.0};
    std::complex<double> phasor_{1.0, 0.0};
    std::int32_t sinceStart_ = 0;
};

} // namespace vc::jt
