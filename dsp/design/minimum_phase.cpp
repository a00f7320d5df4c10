#include "dsp/design/minimum_phase.h"

#include "dsp/fft/fft.h"
#include "dsp/kernels/elementwise.h"
#include "frame/runtime/engine_log.h"

#include <kissfft/kissfft.hh>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace vc {

namespace {

using cd = std::complex<double>;

// One forward plan serves both directions (the inverse is the conjugate of the
// forward transform of the conjugate); built on first use, read-only afterwards,
// and kissfft's transform keeps no state, so any thread may use it. Never
// destroyed: filters are still designed on workers while exit() tears the static
// objects down.
const kissfft<double>& gridPlan()
{
    static const auto& plan = *new kissfft<double>(minimumPhaseGrid, false);
    return plan;
}

// Unscaled transform of the grid-sized x.
std::vector<cd> transformed(const std::vector<cd>& x, bool forward)
{
    std::vector<cd> out(x.size());
    if (forward) {
        gridPlan().transform(x.data(), out.data());
        return out;
    }
    std::vector<cd> conjugated(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) conjugated[k] = std::conj(x[k]);
    gridPlan().transform(conjugated.data(), out.data());
    for (auto& v : out) v = std::conj(v);
    return out;
}

} // namespace

buff<complexf> hilbertTransform(buff<complexf> x)
{
    const std::uint32_t n = x.size();
    if (n < 2) {
        buff<complexf> copy(n);
        x.copy(copy);
        return copy;
    }
    buff<complexf> spectrum = fft(x);
    // The inverse transform is unscaled, so the 1/n goes in here with the doubling.
    const std::uint32_t firstNegative = n / 2 + 1;
    const std::uint32_t positiveEnd = (n + 1) / 2; // bins 1 ... positiveEnd - 1 are doubled
    for (std::uint32_t k = firstNegative; k < n; ++k) spectrum[k] = complexf(0.0f, 0.0f);
    const float single = 1.0f / float(n);
    spectrum[0] *= single;
    if (n % 2 == 0) spectrum[n / 2] *= single;
    const buff<complexf> positive = spectrum.slice(1, positiveEnd - 1);
    scaleComplexInto(positive, 2.0f / float(n), positive);
    return ifft(spectrum);
}

buff<complexf> minimumPhase(buff<complexf> h)
{
    const std::uint32_t length = h.size();
    if (length > minimumPhaseGrid) {
        engineLog().error("minimumPhase kernel too long {}", length);
        return h;
    }
    // Done in double, like the other designs: the stop band of a designed kernel
    // lies near -150 dB, where single-precision transforms leave only rounding
    // noise; its logarithm turns into phase noise all over the band, which spreads
    // a thousandth of the energy beyond the kernel's length, and cutting that off
    // bends the response by up to a tenth of a dB in the transition bands.
    constexpr std::size_t n = minimumPhaseGrid;
    std::vector<cd> block(n, cd(0.0, 0.0));
    for (std::uint32_t i = 0; i < length; ++i) block[i] = cd(h[i]);
    std::vector<cd> spectrum = transformed(block, true);

    // m carries the grid's 1/N so that the unscaled inverse below returns the kernel
    // at its own level; the floor keeps the logarithm of a null finite.
    std::vector<double> magnitude(n);
    for (std::size_t k = 0; k < n; ++k) {
        magnitude[k] = std::abs(spectrum[k]) / double(n);
        block[k] = cd(std::log(std::max(magnitude[k], 1e-37)), 0.0);
    }

    // The minimum phase is the negated Hilbert transform of the log magnitude: the
    // imaginary part of its analytic signal.
    spectrum = transformed(block, true);
    for (std::size_t k = n / 2 + 1; k < n; ++k) spectrum[k] = 0.0;
    spectrum[0] /= double(n);
    spectrum[n / 2] /= double(n);
    for (std::size_t k = 1; k < n / 2; ++k) spectrum[k] *= 2.0 / double(n);
    const std::vector<cd> analytic = transformed(spectrum, false);

    for (std::size_t k = 0; k < n; ++k) block[k] = std::polar(magnitude[k], -analytic[k].imag());
    const std::vector<cd> response = transformed(block, false);
    buff<complexf> result(length);
    for (std::uint32_t i = 0; i < length; ++i) result[i] = complexf(response[i]);
    return result;
}

} // namespace vc
