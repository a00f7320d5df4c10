#pragma once
// Single-sideband voice. The transceiver's receive filter already keeps one side
// of the tuned frequency, so receive is the real part of the filtered IQ.
// Transmit runs the speech chain (equalised band filter, gain 2 x compression,
// meter, clipper, clip filter, limiter at 0.94) on 512-sample microphone blocks
// into a one-sided baseband block; the transceiver's edges, 100 Hz inside each,
// set both filters' band, so a lower-sideband band gives a lower sideband.
//
// Processing and setTxFilter run on the holding transceiver's strand; the
// properties are set on the global strand and read once per block.
#include "core/radio/mod_demod.h"
#include "dsp/speech/speech_chain.h"

namespace vc {

class ssbModDemod : public modDemod {
public:
    explicit ssbModDemod(std::shared_ptr<syncTask> strand);

    buff<float> demodulate(buff<complexf> iq) override;
    // 512-sample blocks only; any other length is refused, logged, and `out` zeroed.
    void modulate(buff<complexf> mic, buff<complexf> out) override;
    // Edges in Hz (signed, low first); a band that makes no filter is refused and logged.
    void setTxFilter(std::int32_t low, std::int32_t high) override;

    // Gain before the clipper is 2 x compression (NaN or infinite counts as 1).
    asyncProperty<double> compression{1.0};
    // The microphone filter carries the Wireless curve; clear, it is the plain band-pass.
    asyncProperty<bool> UseMicEQ{true};

private:
    void rebuildMicFilter(bool equalise);

    speechChain chain_;
    float micLow_ = 150.0f;
    float micHigh_ = 3000.0f;
    // Curve revision the microphone filter carries, and whether it carries one at all.
    int micEqRevision_ = -1;
    bool micEqualised_ = false;
};

} // namespace vc
