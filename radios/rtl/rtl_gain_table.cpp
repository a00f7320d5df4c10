/*
 * Turns a tuner's gain list into a table of complete stage settings and finds the setting for a
 * wanted gain. The builder steps one stage at a time, with later stages still at their first value
 * and earlier ones left at their last, so the table is a single climb and not every combination.
 * The lookup takes the first match, so it relies on that order.
 */
#include "radios/rtl/rtl_gain_table.h"

#include <numeric>

namespace vc {

namespace {

// The E4000's IF stages 1-6 and the steps each takes, tenths of dB.
const std::vector<std::vector<std::int32_t>>& e4000IfLists()
{
    static const std::vector<std::vector<std::int32_t>> lists{
        {-30, 60}, {0, 30, 60, 90}, {0, 30, 60, 90}, {0, 10, 20}, {30, 60, 90, 120, 150}, {30, 60, 90, 120, 150}};
    return lists;
}

} // namespace

std::vector<rtlGainEntry> buildRtlGainTable(int tunerType, const std::vector<std::int32_t>& tunerGains)
{
    std::vector<rtlGainEntry> table;
    // With an empty list, front() below would be undefined.
    if (tunerGains.empty()) return table;
    std::vector<std::vector<std::int32_t>> lists;
    if (tunerType == rtlTunerE4000) lists = e4000IfLists();
    lists.push_back(tunerGains);

    std::vector<std::int32_t> combination;
    for (const auto& list : lists) combination.push_back(list.front());
    for (std::size_t l = 0; l < lists.size(); ++l) {
        for (std::int32_t value : lists[l]) {
            combination[l] = value;
            // For an E4000 whose tuner gains start at -10, the first sum is -30+0+0+0+30+30-10 =
            // 20, so gain 2; the next swaps -30 for 60 and gives 11.
            const std::int64_t sum = std::accumulate(combination.begin(), combination.end(), std::int64_t{0});
            table.push_back({static_cast<std::int32_t>(sum / 10), combination});
        }
    }
    // A later stage's first row repeats the row before it, so equal gains occur and a lookup
    // returns the earlier one.
    return table;
}

const rtlGainEntry* findRtlGain(const std::vector<rtlGainEntry>& table, std::int32_t gain) noexcept
{
    for (const rtlGainEntry& e : table)
        if (e.gain >= gain) return &e;
    return nullptr;
}

} // namespace vc
