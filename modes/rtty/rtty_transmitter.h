#pragma once
// RTTY transmit: 45.45-baud continuous-phase FSK at 48000 Hz, mark 2170 Hz and
// space 2000 Hz above the carrier, 1.5 stop bits, ITA2 with case shifts.
// The case the receiver is in is tracked as receivers keep it: a space or a
// letters-shift frame (idle included) returns it to letters, so a figure after
// either is preceded by a new figures shift.
//
// Not thread-safe: the mode calls it from the transceiver's strand.
#include <complex>
#include <cstdint>
#include <functional>

namespace vc::rtty {

class rttyTransmitter {
public:
    static constexpr int bitSamples = 1056;
    static constexpr int stopSamples = 1584;
    static constexpr double markHz = 2170.0;
    static constexpr double spaceHz = 2000.0;

    // The next byte to send, or 0 for idle (a letters shift is sent).
    using source = std::function<int()>;

    rttyTransmitter();
    void setSource(source s) { source_ = std::move(s); }
    void generate(std::complex<float>* out, int count);

private:
    void nextCharacter();

    source source_;
    int samplesLeft_ = 1;
    int bitIndex_ = 0;
    std::int32_t frame_ = 0;
    bool figures_ = false;
    std::complex<double> phasor_{1.0, 0.0};
    std::complex<double> tone_;
    std::complex<double> mark_;
    std::complex<double> space_;
};

} // namespace vc::rtty
