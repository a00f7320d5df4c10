#pragma once
// Linear-interpolation rate converter for audio between the transceivers' audio
// rings and the sound devices. Each output advances the read position by 1/ratio
// input samples (frames for stereo input), ratio = output rate / input rate.
//
// The block conversions write into `out` as a ring, starting at `start`, and
// return the number of outputs written (frames for stereo output). A ratio that is
// not a finite positive number, or an output ring too small for one output, writes
// nothing and returns 0.
//
// The state is plain values (the read position and the last input frame), so a
// copy is a converter of its own, independent of the original from then on.
#include "dsp/buffer/buff.h"

#include <cstdint>

namespace vc {

class linearResampler {
public:
    std::uint32_t monoToStereo(buff<float> in, buff<float> out, std::uint32_t start, double ratio);
    std::uint32_t monoToStereoGains(buff<float> in, buff<float> out, std::uint32_t start, double ratio,
                                    float gainLeft, float gainRight);
    std::uint32_t stereoToStereo(buff<float> in, buff<float> out, std::uint32_t start, double ratio);
    std::uint32_t stereoToMono(buff<float> in, buff<float> out, std::uint32_t start, double ratio);
    std::uint32_t monoToMono(buff<float> in, buff<float> out, std::uint32_t start, double ratio);

    // Fills all of out from `ring`, read as a ring at the current position. An empty
    // ring or an invalid ratio fills out with zeros and leaves the position alone.
    void fromRing(buff<float> ring, buff<float> out, double ratio);

    // Read position in input samples, relative to the start of the next block.
    double phase() const noexcept { return phase_; }

private:
    template <unsigned InChannels, unsigned OutChannels, class Emit>
    std::uint32_t convert(const buff<float>& in, const buff<float>& out, std::uint32_t start, double ratio, Emit emit);

    double phase_ = 0.0;
    double lastLeft_ = 0.0;
    double lastRight_ = 0.0;
};

} // namespace vc
