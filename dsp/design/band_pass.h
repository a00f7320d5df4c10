#pragma once
// Windowed-sinc band-pass design. Band edges are signed offsets in Hz from the
// tuned frequency (negative below it); the pass-band gain is 1 and the edges sit
// at -6 dB. Taps are computed in double precision and stored as floats.
#include "dsp/buffer/buff.h"

#include <cstdint>

namespace vc {

// Whether [low, high] is a band at `rate`: a positive rate, finite edges, low
// below high, and both edges within half the rate of the tuned frequency (a band
// reaching further folds over). Edges come from the front end; the filters test
// this before they design.
bool isDesignableBand(float low, float high, std::int32_t rate) noexcept;

// `length` complex taps: a band-pass over [low, high] in the first `taps`
// elements (7-term Blackman-Harris window), zeros after. taps <= length; a larger
// tap count is cut to length.
buff<complexf> designBandPass(float low, float high, std::int32_t rate, std::uint32_t taps, std::uint32_t length);

// The same band without a window: `taps` sinc taps of gain 1 shifted to the band's
// centre, then zeros up to `length`. For callers that shape the spectrum before
// they window it themselves (the voice modes' microphone kernels).
buff<complexf> designBandPassUnwindowed(float low, float high, std::int32_t rate, std::uint32_t taps,
                                        std::uint32_t length);

// The cosine-modulated real form of designBandPass; with low = -high a low-pass
// of cut-off `high`.
buff<float> designRealBandPass(float low, float high, std::int32_t rate, std::uint32_t taps, std::uint32_t length);

} // namespace vc
