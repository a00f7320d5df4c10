#pragma once
// What each RSP model offers the radio: its RF gain steps and its antenna
// inputs. The RSPduo also has a second tuner and a clock output.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vc {

struct sdrplayModel {
    const char* name;
    std::int32_t maxRfGain;
    std::int32_t minRfGain;
    std::vector<std::pair<std::int32_t, const char*>> antennas;
    bool dualTuner;
};

// The entry of `name` (exact, case-sensitive), null for a name not listed.
const sdrplayModel* sdrplayModelNamed(const std::string& name) noexcept;

} // namespace vc
