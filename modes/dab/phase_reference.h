#pragma once
// The phase reference symbol of DAB transmission mode I in the frequency
// domain: carriers -768..768 but the centre one, each of magnitude 1 at a
// multiple of pi/2, in the bins of an FFT of n points (carrier k in bin k, or
// n + k below 0); every other bin 0. Any thread.
#include <cstdint>

#include "dsp/buffer/buff.h"

namespace vc::dab {

inline constexpr std::uint32_t prsCarriers = 1536;
inline constexpr std::uint32_t prsMinimumBins = 1537;

// Throws std::runtime_error "FFT buffer not large enough to fit phase reference
// symbol {n}<1537" for a block of fewer bins.
void fillPhaseReference(buff<complexf>& bins);

} // namespace vc::dab
