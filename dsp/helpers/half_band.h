#pragma once
// Half-band decimators by 2 for complex samples, used in cascade by the mixer
// (dsp/mixer): 11 taps first, then 19, then 39 as the last stage.
//
// The input comes split into its two phases: A, every other sample (the ones the
// side taps weigh), and B, the samples between them (the centre tap's). Output n is
//   0.5 * B[n + D] + sum over k = 0 ... D of h[k] * (A[n + D - k] + A[n + D + 1 + k])
// with D = 9, 4 and 2. A and B carry their history in front of each block: for
// `count` outputs A holds count + 2D + 1 samples and B count + D. Outputs that the
// given input cannot feed are not written; each function returns the number it wrote.
#include "dsp/buffer/buff.h"

#include <array>
#include <cstdint>

namespace vc {

// Side taps h[0] ... h[D] (weighing the samples 1, 3, 5, ... away from the centre);
// the centre tap is 0.5 and the gain at DC 0.5 + 2 * sum(h) = 1.
inline constexpr std::array<float, 10> halfBand39Taps = {
    0.31285447f,     -0.09075648f,    0.041096073f,     -0.019066015f,   0.008183831f,
    -0.0030765538f,  0.00096390233f,  -0.00023583435f,  0.000040246643f, -0.000003629079f,
};
inline constexpr std::array<float, 5> halfBand19Taps = {
    0.30363485f, -0.06895997f, 0.018525245f, -0.0035339547f, 0.00033381185f,
};
inline constexpr std::array<float, 3> halfBand11Taps = {0.29367453f, -0.049900092f, 0.006225562f};

// Fills out (all of it, as far as A and B reach) contiguously.
std::uint32_t decimateHalfBand39(buff<complexf> A, buff<complexf> B, buff<complexf> out);

// 2 * count outputs: the even-numbered ones to even[0 ... count - 1], the odd ones
// to odd[...], the A and B of the next stage. Returns the number of pairs written.
std::uint32_t decimateHalfBand19(buff<complexf> A, buff<complexf> B, buff<complexf> even, buff<complexf> odd,
                                 std::uint32_t count);
std::uint32_t decimateHalfBand11(buff<complexf> A, buff<complexf> B, buff<complexf> even, buff<complexf> odd,
                                 std::uint32_t count);

} // namespace vc
