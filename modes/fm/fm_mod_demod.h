#pragma once
// Frequency modulation, narrow-band voice and wide-band broadcast in one mode;
// `deviation` picks which. Below 12 kHz the mode asks its transceiver for
// 48 kHz and demodulates voice (300..3000 Hz, 6 dB per octave de-emphasis from
// 300 Hz); from 12 kHz on it asks for 384 kHz and demodulates a broadcast
// multiplex (30..15000 Hz, 50 us de-emphasis) to interleaved 48 kHz pairs,
// stereo from the 19 kHz pilot when `Stereo` is set. Each block is demodulated
// on the path of the rate the mode asks for now; both paths keep their kernels,
// and a change of path starts the 512-sample partition afresh.
//
// Receive takes blocks of any length: audio leaves once per full 512-sample
// partition (512 mono samples, or 64 pairs at 384 kHz), so a block that
// completes none returns none.
//
// Transmit runs the speech chain on a pre-emphasised equalised 300..3000 Hz
// microphone band (limiter 0.97), a third band filter, an optional CTCSS tone
// at 0.1 with the voice at 0.85, and sends a constant envelope of 0.99.
//
// Processing runs on the holding transceiver's strand; the properties are set
// on the global strand and read once per block (deviation also by sampleRate).
#include "core/radio/mod_demod.h"
#include "dsp/demod/fm_discriminator.h"
#include "dsp/demod/stereo_pilot.h"
#include "dsp/filter/fft_filter.h"
#include "dsp/speech/ctcss_tone.h"
#include "dsp/speech/speech_chain.h"

namespace vc {

class fmModDemod : public modDemod {
public:
    static constexpr std::int32_t narrowRate = 48000;
    static constexpr std::int32_t wideRate = 384000;

    explicit fmModDemod(std::shared_ptr<syncTask> strand);

    buff<float> demodulate(buff<complexf> iq) override;
    // 512-sample blocks only; any other length is refused, logged, and `out` zeroed.
    void modulate(buff<complexf> mic, buff<complexf> out) override;
    // 48000 below 12 kHz deviation, 384000 from there; a deviation of 0 keeps
    // the rate of the path last used.
    std::int32_t sampleRate() override;

    // Gain before the clipper is 2 x compression (NaN or infinite counts as 1).
    asyncProperty<double> compression{1.0};
    // Hz, peak deviation of full-scale audio (NaN or infinite counts as 75000;
    // 0 receives as 75000 would).
    asyncProperty<double> deviation{75000.0};
    // Hz, transmit sub-tone; off unless above 0.
    asyncProperty<double> CTCSS{0.0};
    // Stored only.
    asyncProperty<double> MaxDeviation{100000.0};
    asyncProperty<bool> Stereo{false};

private:
    double currentDeviation() const;
    void runNarrow(const buff<float>& audio, std::uint32_t at);
    void runWide(const buff<float>& audio, std::uint32_t at, bool stereo);

    // Receive.
    fmDiscriminator discriminator_;
    buff<float> steps_;
    buff<float> subcarrier_;
    std::uint32_t fillIndex_ = 0;
    bool wide_ = false;
    fftFilter narrowFilter_;
    fftFilter sumFilter_;
    fftFilter differenceFilter_;
    stereoPilot pilot_;

    // Transmit.
    speechChain chain_;
    fftFilter modFilter_;
    ctcssTone ctcss_;
    double txPhase_ = 0.0;
    int micEqRevision_ = -1;
};

} // namespace vc
