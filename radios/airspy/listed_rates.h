#pragma once
// The sample rates an Airspy device lists: both libraries answer a call with
// length 0 by writing the count into buffer[0], then fill up to that many rates.
// The count is the device's word, so it is capped before anything is sized by it;
// a rate of 0 or one beyond a 32-bit signed value is dropped.
#include <cstdint>
#include <vector>

namespace vc {

inline constexpr std::uint32_t maxListedRates = 64;

template <class Device>
std::vector<std::int32_t> listedRates(int (*getRates)(Device*, uint32_t*, uint32_t), Device* dev)
{
    std::vector<std::int32_t> out;
    std::uint32_t count = 0;
    if (getRates == nullptr || getRates(dev, &count, 0) != 0 || count == 0) return out;
    if (count > maxListedRates) count = maxListedRates;
    std::vector<std::uint32_t> rates(count, 0);
    if (getRates(dev, rates.data(), count) != 0) return out;
    for (std::uint32_t r : rates)
        if (r > 0 && r <= 0x7fffffffu) out.push_back(static_cast<std::int32_t>(r));
    return out;
}

} // namespace vc
