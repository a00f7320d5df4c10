/*
 * Reverses or rotates complex samples into a newly allocated buffer.
 */
#include "dsp/kernels/reorder.h"

#include <algorithm>

namespace vc {

buff<complexf> reverse(const buff<complexf>& in)
{
    buff<complexf> out(in.size());
    std::reverse_copy(in.begin(), in.end(), out.begin());
    return out;
}

buff<complexf> circularShift(const buff<complexf>& in, std::uint32_t d)
{
    const std::uint32_t n = in.size();
    buff<complexf> out(n);
    // Must come before the modulo, which would divide by zero.
    if (n == 0) return out;
    d %= n;
    // With n = 5 and d = 2, in[0..2] goes to out[2..4], then in[3..4] to out[0..1].
    in.copyTo(0, n - d, out, d);
    in.copyTo(n - d, d, out, 0);
    return out;
}

} // namespace vc
