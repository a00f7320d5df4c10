#pragma once
// The Costas-array search over a waterfall: every time offset, bin offset and
// half step scored by how far the expected tones stand above their neighbours,
// the best `capacity` kept in a min-heap.
#include "modes/ft8/waterfall.h"

#include <cstdint>

namespace vc::ft8 {

struct syncCandidate {
    std::int16_t score = 0;
    std::int16_t timeOffset = 0; // blocks, may be negative
    std::int16_t freqOffset = 0; // bins
    std::uint8_t timeStep = 0;   // 0 or 1: half a block later
    std::uint8_t freqStep = 0;   // 0 or 1: half a bin higher
    std::int32_t level = 0;      // mean tone-0 magnitude over the data symbols, set by the soft-bit step
};
static_assert(sizeof(syncCandidate) == 12);

inline constexpr int candidateCapacity = 240;
inline constexpr int minimumSyncScore = 30;

// Writes at most `capacity` candidates of score >= minScore to `out` in heap
// order (not sorted) and returns their count. costas: the 7 tones of each of the
// three arrays at symbols 0, 36 and 72.
int findSyncFt8(const waterfall& wf, const std::uint8_t* costas, int capacity, syncCandidate* out, int minScore);

// The same for FT4's four 4-tone arrays at symbols 0, 33, 66 and 99.
int findSyncFt4(const waterfall& wf, int capacity, syncCandidate* out, int minScore);

} // namespace vc::ft8
