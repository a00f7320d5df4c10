#pragma once
#include <cstdint>
#include <string>

namespace vc {

// Label of a sample rate in the radios' rate lists: "48K", "192K", "2.5M".
std::string formatRateLabel(std::int32_t rate);

} // namespace vc
