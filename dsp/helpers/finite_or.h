#pragma once
// Values set by the front end may be NaN or infinite; a signal path that took one
// would carry it in its phase or gain state for good, so such a value counts as
// the setting's default.
#include <cmath>

namespace vc {

template <class T>
constexpr T finiteOr(T value, T fallback) noexcept
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace vc
