#pragma once
// Which of a SoapySDR device's sample rates the radio offers. Pure; any thread.
#include <cstdint>
#include <utility>
#include <vector>

namespace vc {

// From rate ranges (minimum, maximum in S/s): within each, 48000 doubled while
// it fits, then the maximum itself when it lies above half the next doubling.
std::vector<std::int32_t> ratesFromRanges(const std::vector<std::pair<double, double>>& ranges);

// A discrete rate is offered when it is at least 48000 and its resampling ratio
// to 384000 decimates by a factor small enough for the filter design.
bool discreteRateUsable(double rate);

} // namespace vc
