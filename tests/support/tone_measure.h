#pragma once
// Measures of a demodulated real tone, taken over the audio from sample `from`
// on, so a test can skip a filter's start-up.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace vc::test {

// Frequency of a real tone from its interpolated zero crossings (0 when fewer than two).
inline double toneFrequency(const std::vector<float>& a, std::size_t from, double rate)
{
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < a.size(); ++i) {
        if ((a[i - 1] < 0.0f) == (a[i] < 0.0f)) continue;
        const double t = static_cast<double>(i - 1) + a[i - 1] / (a[i - 1] - a[i]);
        if (first < 0.0) first = t;
        last = t;
        ++crossings;
    }
    if (crossings < 2) return 0.0;
    return (crossings - 1) / 2.0 / ((last - first) / rate);
}

inline float peak(const std::vector<float>& a, std::size_t from)
{
    float p = 0.0f;
    for (std::size_t i = from; i < a.size(); ++i) p = std::max(p, std::abs(a[i]));
    return p;
}

} // namespace vc::test
