/*
 * Builds the reference spectrum by walking the carrier blocks and turning each table value plus
 * the block's offset into a quarter-turn phase.
 */
#include "modes/dab/phase_reference.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "modes/dab/prs_tables.h"

namespace vc::dab {

void fillPhaseReference(buff<complexf>& bins)
{
    const std::uint32_t n = bins.size();
    if (n < prsMinimumBins)
        throw std::runtime_error("FFT buffer not large enough to fit phase reference symbol " + std::to_string(n) + "<" +
                                 std::to_string(prsMinimumBins));
    bins.fill(complexf(0.0f, 0.0f));
    constexpr float quarter = 1.5707964f;
    for (const prsBlock& b : prsBlocks)
        for (int k = b.first; k <= b.last; ++k) {
            const float phi = quarter * static_cast<float>(prsH[b.row][static_cast<std::size_t>(k - b.first)] + b.offset);
            // Negative carriers wrap to the top: with 2048 bins, -768 goes to bin 1280. At the
            // minimum of 1537 it goes to 769, just above carrier 768.
            const std::uint32_t bin = k > 0 ? static_cast<std::uint32_t>(k) : n - static_cast<std::uint32_t>(-k);
            bins[bin] = complexf(std::cos(phi), std::sin(phi));
        }
}

} // namespace vc::dab
