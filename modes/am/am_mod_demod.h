#pragma once
// Amplitude modulation. Receive: the envelope of the filtered IQ less its
// tracked DC level. Transmit: the speech chain on a fixed 300..3000 Hz
// equalised microphone band (limiter at 0.97), a third band filter, then the
// audio placed on the carrier's own phase: both parts c + 0.48 Re / sqrt 2 with
// c = 0.5 / sqrt 2, so the envelope is 0.5 + 0.48 Re and the phase never moves.
// The transceiver's transmit edges do not reach the mode's filters.
//
// Processing runs on the holding transceiver's strand; compression is set on
// the global strand and read once per block.
#include "core/radio/mod_demod.h"
#include "dsp/demod/envelope_detector.h"
#include "dsp/filter/fft_filter.h"
#include "dsp/speech/speech_chain.h"

namespace vc {

class amModDemod : public modDemod {
public:
    explicit amModDemod(std::shared_ptr<syncTask> strand);

    buff<float> demodulate(buff<complexf> iq) override;
    // 512-sample blocks only; any other length is refused, logged, and `out` zeroed.
    void modulate(buff<complexf> mic, buff<complexf> out) override;

    // Gain before the clipper is 2 x compression (NaN or infinite counts as 1).
    asyncProperty<double> compression{1.0};

private:
    envelopeDetector detector_;
    speechChain chain_;
    fftFilter carrierFilter_;
    int micEqRevision_ = -1;
};

} // namespace vc
