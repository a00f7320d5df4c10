/*
 * Builds FIR band-pass kernels by shifting a sinc low-pass to the middle of the band, and tests
 * whether a band fits its rate. Only the upper half of a kernel is computed; each tap is written
 * together with its mirror, which makes the symmetry exact. The windowed complex and real designs
 * share that loop through a callback, while the unwindowed one runs its own.
 */
#include "dsp/design/band_pass.h"

#include "dsp/design/windows.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vc {

namespace {

// The band centre's phase step uses pi as a float, like every other phase
// computation of the signal paths, so kernels match the mixers they pair with.
constexpr double centrePi = 3.1415927f;

// Calls tap(i, mirror, amplitude, phase) for the upper half of a symmetric design
// and returns the centre tap value (0 for an even count).
template <class Tap>
double forEachUpperTap(float low, float high, std::int32_t rate, std::uint32_t taps, Tap&& tap)
{
    const buff<float> w = blackmanHarris7(taps);
    const double centre = (double(taps) - 1.0) / 2.0;
    const double bandwidth = (double(high) - double(low)) / rate;
    const double omega = 2.0 * centrePi * ((double(low) + double(high)) / 2.0) / rate;
    // Starting past the centre keeps d above zero, so the sinc's division is always defined. Five
    // taps have centre 2 and visit i = 3 and 4, with mirrors 1 and 0; four have centre 1.5 and
    // visit 2 and 3, so d starts at 0.5.
    for (std::uint32_t i = (taps + 1) / 2; i < taps; ++i) {
        const double d = i - centre;
        const double a = std::sin(std::numbers::pi * bandwidth * d) / (std::numbers::pi * d) * w[i];
        tap(i, taps - 1 - i, a, d * omega);
    }
    // The sinc's limit at d = 0 is the bandwidth itself; it needs no window factor because the
    // window's terms add up to 1 at its midpoint.
    return taps % 2 != 0 ? bandwidth : 0.0;
}

} // namespace

bool isDesignableBand(float low, float high, std::int32_t rate) noexcept
{
    if (rate <= 0 || !std::isfinite(low) || !std::isfinite(high) || !(low < high)) return false;
    const double half = rate / 2.0;
    // The limits are inclusive: at 48000 Hz, -24000 to 24000 passes.
    return low >= -half && high <= half;
}

buff<complexf> designBandPass(float low, float high, std::int32_t rate, std::uint32_t taps, std::uint32_t length)
{
    buff<complexf> h(length, complexf(0.0f, 0.0f));
    // The cut comes before the design, so an oversized count yields a shorter kernel centred on
    // its own middle, not a truncated, lopsided one.
    taps = std::min(taps, length);
    if (taps == 0 || rate == 0) return h;
    const double centreTap = forEachUpperTap(low, high, rate, taps, [&](std::uint32_t i, std::uint32_t mirror, double a, double phi) {
        const double c = a * std::cos(phi);
        const double s = a * std::sin(phi);
        h[i] = complexf(static_cast<float>(c), static_cast<float>(s));
        h[mirror] = complexf(static_cast<float>(c), static_cast<float>(-s));
    });
    if (taps % 2 != 0) h[taps / 2] = complexf(static_cast<float>(centreTap), 0.0f);
    return h;
}

buff<complexf> designBandPassUnwindowed(float low, float high, std::int32_t rate, std::uint32_t taps,
                                        std::uint32_t length)
{
    buff<complexf> h(length, complexf(0.0f, 0.0f));
    taps = std::min(taps, length);
    if (taps == 0 || rate == 0) return h;
    const double bandwidth = (double(high) - double(low)) / rate;
    const double omega = std::numbers::pi * (double(low) + double(high)) / rate;
    const double centre = (double(taps) - 1.0) / 2.0;
    for (std::uint32_t i = (taps + 1) / 2; i < taps; ++i) {
        const double k = i - centre;
        const double a = std::sin(std::numbers::pi * bandwidth * k) / (std::numbers::pi * k);
        const double c = a * std::cos(omega * k);
        const double s = a * std::sin(omega * k);
        h[i] = complexf(static_cast<float>(c), static_cast<float>(s));
        h[taps - 1 - i] = complexf(static_cast<float>(c), static_cast<float>(-s));
    }
    if (taps % 2 != 0) h[taps / 2] = complexf(static_cast<float>(bandwidth), 0.0f);
    return h;
}

buff<float> designRealBandPass(float low, float high, std::int32_t rate, std::uint32_t taps, std::uint32_t length)
{
    buff<float> h(length, 0.0f);
    taps = std::min(taps, length);
    if (taps == 0 || rate == 0) return h;
    const double centreTap = forEachUpperTap(low, high, rate, taps, [&](std::uint32_t i, std::uint32_t mirror, double a, double phi) {
        // With low = -high the phase is 0 and the cosine 1, which leaves the plain windowed sinc.
        h[i] = h[mirror] = static_cast<float>(a * std::cos(phi));
    });
    if (taps % 2 != 0) h[taps / 2] = static_cast<float>(centreTap);
    return h;
}

} // namespace vc
