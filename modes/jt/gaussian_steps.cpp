/*
 * Builds four erf step tables on first use and reads them with linear interpolation, clamping
 * positions outside a table to its end entries.
 */
#include "modes/jt/gaussian_steps.h"

#include <cmath>

namespace vc::jt {

namespace {

gaussianStep make(double bt)
{
    gaussianStep t{};
    const double k = M_PI * std::sqrt(2.0 / std::log(2.0)) * bt;
    for (int i = 0; i < 1025; ++i) t[static_cast<std::size_t>(i)] = 0.5 * (1.0 + std::erf(k * (i - 512) / 1024.0));
    return t;
}

} // namespace

const gaussianStep& gaussianStepFor(int freqDevTable)
{
    static const gaussianStep bt1 = make(1.0), bt2 = make(2.0), bt10 = make(10.0), bt50 = make(50.0);
    switch (freqDevTable) {
    case 2: return bt2;
    case 10: return bt10;
    case 50: return bt50;
    default: return bt1;
    }
}

double interpolate(const gaussianStep& table, double x)
{
    // The negated test also sends NaN here, before the cast to an index; the next test keeps i + 1
    // at 1024 or below.
    if (!(x > 0.0)) return table[0];
    if (x >= 1024.0) return table[1024];
    const auto i = static_cast<std::size_t>(x);
    const double f = x - static_cast<double>(i);
    return table[i] + f * (table[i + 1] - table[i]);
}

} // namespace vc::jt
