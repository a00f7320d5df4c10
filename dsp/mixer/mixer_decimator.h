#pragma once
// Frequency shift and power-of-two decimation of complex samples: an oscillator
// moves a chosen frequency to 0 Hz, then a cascade of half-band stages lowers the
// rate by D. Phase and stage histories carry over from call to call, so a stream
// cut into blocks anywhere comes out as one stream.
//
// Stages, in the order they run: k - 2 stages of 11 taps (D = 2^k, k >= 3), one of
// 19 taps (k >= 2), then the 39-tap stage last, at the lowest rate: the cheapest
// filter runs where the samples are most numerous, the sharpest where the folding
// band is narrowest. A tone that folds into the middle half of the output band
// stays 154 / 89 / 84 dB down behind the 39 / 19 / 11-tap stages.
//
// One owner, one thread: a transceiver's strand. Not copyable (the histories are
// the stream's), movable.
#include "dsp/buffer/buff.h"

#include <cstdint>
#include <vector>

namespace vc {

class mixerDecimator {
public:
    mixerDecimator() = default;
    mixerDecimator(const mixerDecimator&) = delete;
    mixerDecimator& operator=(const mixerDecimator&) = delete;
    mixerDecimator(mixerDecimator&&) noexcept = default;
    mixerDecimator& operator=(mixerDecimator&&) noexcept = default;
    ~mixerDecimator() = default;

    // Multiplies in[n] by the oscillator (advancing e^{iw} per input sample, w in
    // radians per input sample: a component at -w * rate / 2pi goes to 0 Hz) and
    // decimates by D, writing in.size / D samples from out[0] on; returns their
    // number. D must be a power of two and out must hold
    // in.size / D samples: anything else is logged, writes nothing and returns 0
    // (a D of 12 would have three stages and write in.size / 8). With an odd
    // count at a stage its last sample is dropped, so the counts stay integral.
    std::int32_t process(double w, const buff<complexf>& in, const buff<complexf>& out, std::int32_t D);

    // Builds the stage list for D with silent histories; the oscillator phase is
    // kept. The same D again keeps everything. D must be a power of two (see above).
    bool configure(std::int32_t D);

    // The oscillator alone: out[n] = in[n] * phasor for the shorter of the two;
    // w = 0 copies.
    void mix(double w, const buff<complexf>& in, const buff<complexf>& out);
    // The same, with mixed sample 2j to even[j] and 2j + 1 to odd[j]: in.size / 2
    // to each (a last unpaired sample only advances the phase). Both must hold that.
    void mixSplit(double w, const buff<complexf>& in, const buff<complexf>& even, const buff<complexf>& odd);

    // -1 until the first configure.
    std::int32_t decimation() const noexcept { return decimation_; }
    std::uint32_t stageCount() const noexcept { return static_cast<std::uint32_t>(stages_.size()); }
    // Taps of stage i (0 = the last to run).
    std::uint32_t stageTaps(std::uint32_t i) const noexcept { return stages_[i].taps; }
    complexf phasor() const noexcept { return phasor_; }

    static constexpr std::uint32_t renormalisePeriod = 1024;

private:
    struct stage {
        std::uint32_t taps = 0;
        std::uint32_t history = 0; // samples of history per phase
        // Each phase's input with its history in front: [0, history) are the
        // last samples of the previous call, the new ones follow.
        buff<complexf> even;
        buff<complexf> odd;
    };

    // Grows a stage's two phase buffers to history + pairs, keeping the history.
    static void reserve(stage& s, std::uint32_t pairs);
    // Moves the last `history` samples of [0, history + pairs) to the front.
    static void keepHistory(stage& s, std::uint32_t pairs);

    template <class Sink4, class Sink1>
    void oscillate(double w, const complexf* in, std::uint32_t count, Sink4 store4, Sink1 store1);

    std::int32_t decimation_ = -1;
    complexf phasor_{1.0f, 0.0f};
    std::vector<stage> stages_;
};

} // namespace vc
