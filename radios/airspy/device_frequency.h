#pragma once
// The tuner frequency both Airspy libraries take: a 32-bit unsigned count of Hz.
// The receiver's frequency times the calibration is worked in double and
// rounded, so that every hertz up to the top of the range survives (a float
// step there is 128 Hz); a product outside 0..2^32-1 is held at the nearer end,
// and a calibration that is not a finite number counts as 1.
#include <cstdint>

namespace vc {

std::uint32_t deviceFrequency(std::int64_t hz, double calibration) noexcept;

} // namespace vc
