#pragma once
// Rate plan of a receive path: a power-of-two decimation (the half-band stages)
// followed by a rational step L/M (the polyphase resampler).
#include <cstdint>

namespace vc {

// Returns D, the largest power of two with inRate / D >= outRate, and sets L/M to
// outRate / (inRate / D) in lowest terms (L = M = 1 when that is exact).
// Rates are only lowered: outRate > inRate, or a rate of zero or below, gives
// no plan, 0 with L = M = 1.
std::int32_t splitRateRatio(std::int32_t inRate, std::int32_t outRate, std::int32_t& L, std::int32_t& M);

} // namespace vc
