#include "dsp/design/windows.h"

#include "dsp/kernels/elementwise.h"

#include <array>
#include <cmath>
#include <numbers>

namespace vc {

namespace {

constexpr std::array<double, 7> blackmanHarris7Terms = {
    0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
    0.01081174209837, 0.00077658482522, 1.388721735e-5,
};

constexpr std::uint32_t spectrumWindowSize = 2048;

} // namespace

buff<float> blackmanHarris7(std::uint32_t n)
{
    buff<float> w(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const double t = (i + 0.5) / n;
        double value = 0.0;
        double sign = 1.0;
        for (std::size_t k = 0; k < blackmanHarris7Terms.size(); ++k, sign = -sign)
            value += sign * blackmanHarris7Terms[k] * std::cos(2.0 * std::numbers::pi * double(k) * t);
        w[i] = static_cast<float>(value);
    }
    return w;
}

// The display windows are read by every transceiver's spectrum chain; building them
// on first use under the function-local static guard makes them safe to reach from
// any worker, and loads of the library that never draw a spectrum never pay for them.
// Never destroyed: spectrum chains still run on workers while exit() tears the
// static objects down.
const buff<float>& spectrumWindow()
{
    static const auto& window = *new buff<float>(normaliseMean(blackmanHarris7(spectrumWindowSize)));
    return window;
}

const buff<complexf>& spectrumWindowPairs()
{
    static const auto& pairs = *new buff<complexf>(toComplexPairs(spectrumWindow()));
    return pairs;
}

} // namespace vc
