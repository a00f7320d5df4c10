#pragma once
// The Gaussian frequency-step responses that smooth the jumps between FSK
// symbols: one table of 1025 entries per bandwidth-time product (1, 2, 10, 50),
// entry i = (1 + erf(pi * sqrt(2 / ln 2) * BT * (i - 512) / 1024)) / 2, so entry
// 512 is one half. Built once, read from any thread.
#include <array>

namespace vc::jt {

using gaussianStep = std::array<double, 1025>;

// The table a FreqDevTable value chooses (2, 10 and 50 their own BT; any other
// value >= 1 BT 1).
const gaussianStep& gaussianStepFor(int freqDevTable);

// The table at position x in 0 ... 1024, linear between entries floor(x) and floor(x) + 1.
double interpolate(const gaussianStep& table, double x);

} // namespace vc::jt
