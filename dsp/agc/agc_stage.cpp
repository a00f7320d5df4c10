#include "dsp/agc/agc_stage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vc {
namespace {

constexpr float floatMax = std::numeric_limits<float>::max();

template <class T>
T orDefault(T value, T fallback)
{
    return std::isnan(value) ? fallback : value;
}

// Front-end values are unbounded: a NaN stands for the default, so one bad set
// cannot poison the gain state for good.
agcParameters withoutNaN(const agcParameters& p)
{
    const agcParameters d;
    agcParameters r = p;
    r.attack = orDefault(p.attack, d.attack);
    r.decay = orDefault(p.decay, d.decay);
    r.hang = orDefault(p.hang, d.hang);
    r.maxGain = orDefault(p.maxGain, d.maxGain);
    r.volume = orDefault(p.volume, d.volume);
    r.squelch = orDefault(p.squelch, d.squelch);
    r.manualGain = orDefault(p.manualGain, d.manualGain);
    return r;
}

float finite(float x) { return std::clamp(x, -floatMax, floatMax); }

// A gain factor that is finite whatever its inputs, so that g * 0 stays 0 and
// g * x saturates to +-inf only where the following clamp catches it.
float finiteGain(double g) { return static_cast<float>(std::clamp(g, -double(floatMax), double(floatMax))); }

float clampUnit(float x) { return std::clamp(x, -1.0f, 1.0f); }

// Per-sample smoothing coefficient of a time constant in seconds. Zero jumps to
// the target at once; a negative or tiny negative constant would give a
// coefficient above 1 and an exponentially diverging gain, so it is held at 1.
float coefficient(float seconds)
{
    const float exponent = -1.0f / (seconds * agcStage::sampleRate);
    return std::clamp(static_cast<float>(std::exp(double(exponent))), 0.0f, 1.0f);
}

// Hang in samples, truncated toward zero; saturates instead of overflowing.
// A negative hang holds nothing, exactly like zero.
std::int32_t hangSamples(float seconds)
{
    const float samples = seconds * agcStage::sampleRate;
    if (!(samples > 0.0f)) return 0;
    if (samples >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(samples);
}

} // namespace

void agcStage::reset() noexcept
{
    currentGain_ = initialGain;
    hangCount_ = 0;
}

void agcStage::process(const buff<float>& in, const buff<float>& out, const agcParameters& parameters,
                       agcBlockOptions options)
{
    const agcParameters p = withoutNaN(parameters);
    const std::uint32_t n = std::min(in.size(), out.size());
    const float* x = in.data();
    float* y = out.data();
    const float volume = options.applyVolume ? finite(p.volume) : 1.0f;

    if (!p.enabled) {
        const float exponent = static_cast<float>(p.manualGain);
        const float power = finite(static_cast<float>(std::pow(10.0, double(exponent))));
        const float g = finite(power * volume);
        for (std::uint32_t i = 0; i < n; ++i) y[i] = clampUnit(g * x[i]);
        return;
    }

    if (p.squelch > -180.0f) {
        // A NaN level never closes the gate: the comparison is false.
        if (p.squelch > options.levelDb) {
            std::fill_n(y, n, 0.0f);
        } else {
            for (std::uint32_t i = 0; i < n; ++i) y[i] = finite(volume * x[i]);
        }
        return;
    }

    if (options.hold) {
        const float g = finiteGain(volume * currentGain_);
        for (std::uint32_t i = 0; i < n; ++i) y[i] = clampUnit(g * x[i]);
        return;
    }

    automaticGain(x, y, n, p, volume);
}

void agcStage::automaticGain(const float* x, float* y, std::uint32_t n, const agcParameters& p, float volume)
{
    if (n == 0) return;
    const float attack = coefficient(p.attack);
    const float decay = coefficient(p.decay);

    float peak = 0.0f;
    for (std::uint32_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(x[i]));

    const double ceiling = std::min(std::pow(10.0, double(p.maxGain / 20.0f)), double(floatMax));
    // A denormal peak would make the target infinite, and 0 * inf a NaN gain.
    const float target = peak > 0.0f ? finite(1.0f / (1.2f * peak)) : 200.0f;
    const double attackStep = double((1.0f - attack) * target);
    const double decayStep = double((1.0f - decay) * target);
    const std::int32_t hangLoad = hangSamples(p.hang);

    double gain = currentGain_;
    std::int32_t hang = hangCount_;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (gain > target) {
            gain = gain * attack + attackStep;
            hang = hangLoad;
        } else if (hang > 0) {
            --hang;
        } else {
            gain = gain * decay + decayStep;
        }
        gain = std::min(gain, ceiling);
        y[i] = clampUnit(finiteGain(volume * gain) * x[i]);
    }
    currentGain_ = gain;
    hangCount_ = hang;
}

} // namespace vc
