#pragma once
// Finds the phase reference symbol of DAB mode I in 2.048 MHz IQ: a matched
// filter of the symbol's 2048 useful samples and a tracker of the strongest
// correlation over each 196608-sample period (a mode-I frame). Fed 512 samples
// at a time or fewer (the filter's partition); a longer block is refused and
// logged. One owner, one thread.
//
// The correlation of a carrier offset by f Hz falls as |sinc(f x 1 ms)| over the
// symbol's 1 ms: at +-500 Hz to 0.64 of its peak, and at 1 kHz to zero, where
// the symbol cannot be found at all. Offsets are corrected before this block.
#include <cstdint>

#include "dsp/buffer/buff.h"
#include "dsp/filter/fft_filter.h"

namespace vc::dab {

class prsSync {
public:
    static constexpr std::uint32_t symbolLength = 2048;
    static constexpr std::uint32_t period = 196608;
    static constexpr std::uint32_t maxBlock = 512;

    struct result {
        bool accepted = false;
        // A new strongest correlation of the period lies in this block, at this offset.
        bool peakInBlock = false;
        std::uint32_t peakOffset = 0;
        // The block closed a period: its strongest correlation and where it lay.
        bool periodEnd = false;
        double bestMagnitude = 0.0;
        std::int32_t bestPosition = 0;
    };

    prsSync();
    result process(const buff<complexf>& block);

private:
    fftFilter match_;
    std::uint32_t blockStart_ = 0;
    double bestMag_ = 0.0;
    std::int32_t bestPos_ = 0;
    std::int64_t lastPeak_ = -1;
};

} // namespace vc::dab
