#pragma once
// Hellschreiber-style transmit: each character is a blank column and its glyph's
// columns, each column eight elements bottom pixel first, each pixel its own tone
// (1300 Hz − row × step, the top row at 1300 Hz) for L + 1 samples, L = 48000/step,
// with a raised-cosine cross-fade from one element's tone to the next.
//
// Not thread-safe: the mode calls it from the transceiver's strand.
#include <complex>
#include <cstdint>
#include <functional>

namespace vc::hell {

class hellTransmitter {
public:
    // The next byte to draw; 32 (space) when nothing waits.
    using source = std::function<int()>;

    void setSource(source s) { source_ = std::move(s); }
    // `step` Hz between rows; the caller makes sure 48000/step is a whole number of samples that an int holds.
    void generate(std::complex<float>* out, int count, double step);

private:
    source source_;
    int row_ = 0;
    int column_ = 0;
    int countdown_ = 0;
    int glyph_ = 0;
    int columnBits_ = 0;
    int rowMask_ = 1;
    double currentAmp_ = 0.0, previousAmp_ = 0.0;
    std::complex<double> currentOsc_{1.0, 0.0}, previousOsc_{1.0, 0.0};
    std::complex<double> currentStep_{}, previousStep_{};
};

} // namespace vc::hell
