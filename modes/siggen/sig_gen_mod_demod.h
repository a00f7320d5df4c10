#pragma once
// Signal generator for transmitter tests: a carrier of ampl1 on the real axis
// plus a tone of ampl2 at freq2 Hz from it (below it for a negative freq2), its
// phase continuous across blocks. The microphone is ignored. Receive is the real
// part of the filtered IQ.
//
// Processing runs on the holding transceiver's strand; the properties are set on
// the global strand and read once per block. A value that is NaN or infinite
// counts as its default.
#include "core/radio/mod_demod.h"

namespace vc {

class sigGenModDemod : public modDemod {
public:
    explicit sigGenModDemod(std::shared_ptr<syncTask> strand);

    buff<float> demodulate(buff<complexf> iq) override;
    void modulate(buff<complexf> mic, buff<complexf> out) override;

    asyncProperty<double> ampl1{1.0};
    asyncProperty<double> ampl2{0.0};
    asyncProperty<double> freq2{200.0};

private:
    // Radians, kept within one turn either way.
    double tonePhase_ = 0.0;
};

} // namespace vc
