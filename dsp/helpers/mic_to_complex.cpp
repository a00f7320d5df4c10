/*
 * Turns real audio into a new complex block of equal length; 1.0 becomes (0.707, 0.707).
 */
#include "dsp/helpers/mic_to_complex.h"

namespace vc {

buff<complexf> micToComplex(const buff<float>& mic)
{
    buff<complexf> out(mic.size());
    for (std::uint32_t i = 0; i < mic.size(); ++i) {
        const float x = micToComplexGain * mic[i];
        out[i] = complexf(x, x);
    }
    return out;
}

} // namespace vc
