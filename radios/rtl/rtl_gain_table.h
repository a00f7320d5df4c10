#pragma once
// The gain table of an RTL-SDR dongle: one entry per step of the tuner's gain
// stages, rising stage by stage, each holding the values to send (tenths of
// dB, the E4000's six IF stages first, the tuner gain last). Pure functions;
// any thread.
#include <cstdint>
#include <vector>

namespace vc {

struct rtlGainEntry {
    // Whole dB: the sum of `values` / 10, truncated toward zero.
    std::int32_t gain = 0;
    std::vector<std::int32_t> values;
};

// librtlsdr's tuner type of the E4000, whose IF stages are set one by one.
inline constexpr int rtlTunerE4000 = 1;
inline constexpr int rtlTunerR820T = 5;
// How many IF stages an E4000 entry carries before its tuner gain.
inline constexpr std::size_t e4000IfStages = 6;

// The table for a tuner of `tunerType` reporting `tunerGains`; empty when the
// tuner reports none.
std::vector<rtlGainEntry> buildRtlGainTable(int tunerType, const std::vector<std::int32_t>& tunerGains);

// The first entry of at least `gain` dB, null when there is none.
const rtlGainEntry* findRtlGain(const std::vector<rtlGainEntry>& table, std::int32_t gain) noexcept;

} // namespace vc
