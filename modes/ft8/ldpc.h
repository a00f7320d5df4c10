#pragma once
// Belief-propagation decoding of the two length-174 LDPC codes, with rational
// stand-ins for tanh and atanh that keep the inner loop free of library calls.
// Pure functions: any thread, no state.
#include "modes/ft8/ldpc_tables.h"

#include <cstdint>

namespace vc::ft8 {

inline constexpr int codewordBits = 174;

// tanh to within 1e-3 on |x| <= 4.97, exactly +-1 beyond.
float fastTanh(float x);
// atanh's rational form, meant for |x| < 1 (finite there: its denominator stays >= 120).
float fastAtanh(float x);

// Number of checks of `code` whose bits (0 or 1 each, 174 of them) sum to 1 mod 2.
int ldpcCheck(const ldpcCode& code, const std::uint8_t* bits);
inline int ldpcCheck174_91(const std::uint8_t* bits) { return ldpcCheck(ldpc174_91, bits); }
inline int ldpcCheck174_87(const std::uint8_t* bits) { return ldpcCheck(ldpc174_87, bits); }

// Decodes 174 soft bits (positive = 1) in at most maxIterations rounds. Returns the
// fewest unsatisfied checks seen (0: `decoded` is a codeword; M when maxIterations
// < 1, `decoded` then untouched). `decoded` gets the last hard decision, 0 or 1 a bit.
int ldpcDecode(const ldpcCode& code, const float* soft, int maxIterations, std::uint8_t* decoded);
inline int ldpcDecode174_91(const float* soft, int maxIterations, std::uint8_t* decoded)
{
    return ldpcDecode(ldpc174_91, soft, maxIterations, decoded);
}
inline int ldpcDecode174_87(const float* soft, int maxIterations, std::uint8_t* decoded)
{
    return ldpcDecode(ldpc174_87, soft, maxIterations, decoded);
}

} // namespace vc::ft8
