#pragma once
// Soft bits of one candidate's data symbols read from the waterfall (positive
// means 1), and their scaling to the variance the LDPC decoder expects.
#include "modes/ft8/sync_search.h"
#include "modes/ft8/waterfall.h"

#include <cstdint>

namespace vc::ft8 {

// 58 data symbols x 3 bits (FT8, JS8) into soft[0 ... 173]; sets c.level.
// toneMap: the tone of each 3-bit value.
void extractBitsFt8(const waterfall& wf, syncCandidate& c, const std::uint8_t* toneMap, float* soft);

// 87 data symbols x 2 bits (FT4) into soft[0 ... 173]; sets c.level.
void extractBitsFt4(const waterfall& wf, syncCandidate& c, const std::uint8_t* toneMap, float* soft);

// Scales the 174 soft bits to variance 16. False, soft untouched, when their
// variance is 0 or not finite: such a candidate carries no information.
bool normaliseSoftBits(float* soft);

} // namespace vc::ft8
