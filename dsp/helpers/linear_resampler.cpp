#include "dsp/helpers/linear_resampler.h"

#include <cmath>

namespace vc {

namespace {

bool usableRatio(double ratio) { return std::isfinite(ratio) && ratio > 0.0 && std::isfinite(1.0 / ratio); }

float interpolate(double left, double right, double f) { return static_cast<float>((1.0 - f) * left + f * right); }

} // namespace

template <unsigned InChannels, unsigned OutChannels, class Emit>
std::uint32_t linearResampler::convert(const buff<float>& in, const buff<float>& out, std::uint32_t start,
                                       double ratio, Emit emit)
{
    if (!usableRatio(ratio) || out.size() < OutChannels) return 0;
    const double step = 1.0 / ratio;
    const std::uint32_t frames = in.size() / InChannels;
    // Compared as start <= size - channels: start + channels would wrap for a start
    // near 2^32 and pass as a small index.
    std::uint32_t index = start <= out.size() - OutChannels ? start : 0;
    // A block starts at -1 or later (the loop below leaves the position at N - 1 or
    // beyond); anything else would read in front of the input.
    if (!(phase_ >= -1.0)) phase_ = -1.0;
    std::uint32_t written = 0;
    // The bound is tested in double: a tiny ratio makes the position far too large
    // to convert to an index, and such a block simply yields nothing.
    for (double whole = std::floor(phase_); whole + 1.0 < frames; whole = std::floor(phase_)) {
        const auto i = static_cast<std::int64_t>(whole);
        const double f = phase_ - whole;
        const auto right = static_cast<std::uint32_t>(i + 1) * InChannels;
        const double left0 = i < 0 ? lastLeft_ : in[right - InChannels];
        const float l = interpolate(left0, in[right], f);
        float r = l;
        if constexpr (InChannels == 2) {
            const double left1 = i < 0 ? lastRight_ : in[right - 1];
            r = interpolate(left1, in[right + 1], f);
        }
        emit(out.data() + index, l, r);
        index += OutChannels;
        if (index + OutChannels > out.size()) index = 0;
        phase_ += step;
        ++written;
    }
    if (frames > 0) {
        lastLeft_ = in[(frames - 1) * InChannels];
        if constexpr (InChannels == 2) lastRight_ = in[(frames - 1) * InChannels + 1];
    }
    phase_ -= frames;
    return written;
}

std::uint32_t linearResampler::monoToStereo(buff<float> in, buff<float> out, std::uint32_t start, double ratio)
{
    return convert<1, 2>(in, out, start, ratio, [](float* o, float v, float) { o[0] = o[1] = v; });
}

std::uint32_t linearResampler::monoToStereoGains(buff<float> in, buff<float> out, std::uint32_t start, double ratio,
                                                 float gainLeft, float gainRight)
{
    return convert<1, 2>(in, out, start, ratio, [=](float* o, float v, float) {
        o[0] = v * gainLeft;
        o[1] = v * gainRight;
    });
}

std::uint32_t linearResampler::stereoToStereo(buff<float> in, buff<float> out, std::uint32_t start, double ratio)
{
    return convert<2, 2>(in, out, start, ratio, [](float* o, float l, float r) {
        o[0] = l;
        o[1] = r;
    });
}

std::uint32_t linearResampler::stereoToMono(buff<float> in, buff<float> out, std::uint32_t start, double ratio)
{
    return convert<2, 1>(in, out, start, ratio, [](float* o, float l, float r) { o[0] = (l + r) * 0.5f; });
}

std::uint32_t linearResampler::monoToMono(buff<float> in, buff<float> out, std::uint32_t start, double ratio)
{
    return convert<1, 1>(in, out, start, ratio, [](float* o, float v, float) { o[0] = v; });
}

void linearResampler::fromRing(buff<float> ring, buff<float> out, double ratio)
{
    const std::uint32_t n = ring.size();
    if (n == 0 || !usableRatio(ratio)) {
        out.fill(0.0f);
        return;
    }
    const double step = 1.0 / ratio;
    const double length = n;
    // fmod instead of repeated steps of n: a position far outside the ring (or a
    // step longer than the ring) costs no more than one near it.
    auto wrap = [length](double p) {
        p = std::fmod(p, length);
        if (p < 0.0) p += length;
        return p < length ? p : 0.0;
    };
    phase_ = wrap(phase_);
    for (float& value : out) {
        const double whole = std::floor(phase_);
        const auto i = static_cast<std::uint32_t>(whole);
        const std::uint32_t next = i + 1 == n ? 0 : i + 1;
        value = interpolate(ring[i], ring[next], phase_ - whole);
        phase_ += step;
        if (phase_ >= length) phase_ = wrap(phase_ - length);
    }
}

} // namespace vc
