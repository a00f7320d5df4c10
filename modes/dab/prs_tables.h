#pragma once
// The parameters of DAB transmission mode I's phase reference symbol: for each
// block of 32 carriers its first and last carrier k' and k_max, its row i of h
// and its offset n; the carrier k's phase is (pi/2) x (h[i][k - k'] + n).
// Generated (prs_tables.cpp, by make_prs_tables.py) from the published values.
#include <array>
#include <cstdint>

namespace vc::dab {

struct prsBlock {
    std::int16_t first;
    std::int16_t last;
    std::uint8_t row;
    std::uint8_t offset;
};

extern const std::array<prsBlock, 48> prsBlocks;
extern const std::array<std::array<std::uint8_t, 32>, 4> prsH;

} // namespace vc::dab
