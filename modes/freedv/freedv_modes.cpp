/*
 * Holds the fixed table of offered modes and finds entries by codec2 number; callers get views and
 * pointers into static storage.
 */
#include "modes/freedv/freedv_modes.h"

#include <array>

namespace vc::freedv {
namespace {

// The number is no index: 8 stands at index 7, after 13.
constexpr std::array<offeredMode, 10> table{{
    {0, "1600", 1.71f},
    {3, "2400A", 1.0f},
    {4, "2400B", 1.0f},
    {5, "800XA", 3.6f},
    {6, "700C", 1.9f},
    {7, "700D", 2.0f},
    {13, "700E", 1.9f},
    {8, "2020", 3.6f},
    {16, "2020B", 3.6f},
    {17, "2020C", 1.0f},
}};

} // namespace

std::span<const offeredMode> offeredModes() noexcept { return table; }

const offeredMode* findOffered(std::int32_t number) noexcept
{
    for (const auto& m : table)
        if (m.number == number) return &m;
    return nullptr;
}

} // namespace vc::freedv
