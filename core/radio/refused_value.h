#pragma once
// A front-end value a radio cannot use is logged when first seen, not on every
// packet that reads it: this remembers the last refused value.
namespace vc {

template <class T>
struct refusedValue {
    bool seen = false;
    T value{};
    // True when `v` differs from the value refused last (NaN counts as equal to NaN).
    bool firstSight(T v)
    {
        const bool same = seen && (value == v || (v != v && value != value));
        seen = true;
        value = v;
        return !same;
    }
};

} // namespace vc
