/*
 * Decides which hardware receiver feeds which transceiver on each of four ADCs, and where that
 * receiver is tuned. A placement serves one transceiver and tries the least disturbing choice
 * first: keep, share, take over, stretch, then add. A re-plan instead sorts all listeners of an
 * ADC by frequency and packs them onto its receivers from the bottom up. Both write their result
 * into the users' slot arrays and the receiver table, and both refresh the guard band from the
 * rate of the first receiver. Slot k holds a receiver index for ADC k, or -1 for not listening.
 */
#include "core/radio/receiver_allocation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "core/radio/frequency_arithmetic.h"
#include "frame/runtime/engine_log.h"

namespace vc {

namespace {

std::int64_t hardwareFrequency(std::int64_t frequency, std::int64_t offset) noexcept
{
    // An offset above the requested frequency would give a negative tuning, so the result stops at
    // 0: 7100000 less 116000000 gives 0.
    return std::max<std::int64_t>(boundedFrequency(frequency) - boundedFrequency(offset), 0);
}

struct passband {
    std::int64_t lower;
    std::int64_t upper;
};

// The pass band a receiver has to hold, widened by the edge margin, in hardware frequency.
passband widened(std::int64_t hardware, const receiverUser& user, std::int32_t margin) noexcept
{
    return {hardware + user.low - margin, hardware + user.high + margin};
}

bool covers(const hwReceiver& r, std::int32_t adc, passband band, std::int64_t guard, std::int64_t half) noexcept
{
    // Both edges must lie strictly inside the usable band. At 48000 Hz with a guard of 1200 that
    // is 22800 Hz either side of the centre: for a centre of 7100000, a band of 7114100 to 7118900
    // is held, and one of 7119100 to 7123900 is not.
    const std::int64_t centre = boundedFrequency(r.frequency.load(std::memory_order_relaxed));
    return r.adc.load(std::memory_order_relaxed) == adc && band.lower - centre > guard - half &&
           band.upper - centre < half - guard;
}

void writeLine(const std::string& text) { std::fputs(text.c_str(), stdout); }

// The bandwidth ratio comes from the front end unchecked; converting a NaN or a
// far-out product to an integer would be undefined, so it saturates instead
// (NaN counts as 0). Sane ratios truncate exactly as a plain cast does.
std::int32_t saturatingTruncation(double value) noexcept
{
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

} // namespace

std::int32_t guardBandFor(std::int32_t rate, double validBandwidthRatio) noexcept
{
    // The unusable part is split between the two edges: at 48000 Hz and 0.95, (48000 - 45600) / 2
    // = 1200. A ratio above 1 makes the guard negative.
    return saturatingTruncation((rate - rate * validBandwidthRatio) * 0.5);
}

// `requested` is the frequency placed for user j; the frequency in users[j] is not read. The
// frequencies of the other users matter when a receiver is stretched.
void receiverAllocation::place(std::span<const receiverUser> users, std::size_t j, std::int64_t requested,
                               std::int32_t adcMask) const
{
    if (j >= users.size()) return;
    const receiverUser& self = users[j];
    receiverSlotArray& slots = *self.slots;
    if (!table.empty()) guardBand = guardBandFor(table[0].sampleRate.load(), settings.validBandwidthRatio);

    if (settings.disableVirtualReceivers) {
        // One receiver per transceiver: transceiver j always listens to receiver j.
        const std::int64_t f = hardwareFrequency(requested, settings.transceiverOffset);
        // This mode uses slot 0 alone and ignores the ADC mask. A transceiver beyond
        // maxHwReceivers keeps the slot it had.
        if (j < static_cast<std::size_t>(std::max(settings.maxHwReceivers, 0))) {
            if (slots[0].load() != static_cast<std::int32_t>(j)) {
                while (table.size() <= j) {
                    const std::size_t before = table.size();
                    hardware.addReceiver(f);
                    writeLine("add\r\n");
                    // Without this check a radio whose addReceiver appends nothing would keep the
                    // loop running for ever.
                    if (table.size() == before) {
                        engineLog().error("addReceiver added nothing, receiver {} missing", j);
                        break;
                    }
                }
            }
            if (hwReceiver* r = table.find(static_cast<std::int64_t>(j))) {
                slots[0].store(static_cast<std::int32_t>(j));
                r->frequency.store(f);
                writeLine(fmt::format("{}  {} vfo\r\n", j, f));
            }
        }
        hardware.tune();
        writeLine(" tune\r\n");
        return;
    }

    if (table.empty()) {
        engineLog().error("setRxFrequency without receivers");
        return;
    }

    const std::int32_t rate0 = table[0].sampleRate.load();
    const std::int64_t guard = guardBand;
    // The first receiver's rate sets the usable band for the whole table.
    const std::int64_t half = rate0 / 2;
    const std::int64_t usableSpan = std::int64_t{rate0} - 2 * guard;
    const std::int64_t f = hardwareFrequency(requested, settings.transceiverOffset);
    const passband band = widened(f, self, settings.edgeMargin);

    for (std::int32_t k = 0; k < 4; ++k) {
        if ((adcMask & (1 << k)) == 0) {
            // An ADC outside the mask is given up, which also takes this transceiver out of the
            // sharing counts and re-plans for that ADC.
            slots[k].store(-1);
            continue;
        }
        const std::int32_t had = slots[k].load();
        std::int32_t result = -1;

        // Keep: the receiver it has still holds the pass band; a receiver of its
        // own follows it once it has moved by more than a sixteenth of the rate.
        if (hwReceiver* r = table.find(had); r != nullptr && covers(*r, k, band, guard, half)) {
            // The count includes this transceiver, so 1 means nobody else listens and the receiver
            // may move. At 48000 Hz it stays put for a move of up to 3000 Hz and is retuned to f
            // beyond that.
            const auto sharing = std::count_if(users.begin(), users.end(),
                                               [&](const receiverUser& u) { return (*u.slots)[k].load() == had; });
            if (sharing == 1 && std::llabs(f - boundedFrequency(r->frequency.load())) > r->sampleRate.load() / 16)
                r->frequency.store(f);
            result = had;
        }

        // Share: the first receiver that holds it as tuned.
        for (std::size_t i = 0; result < 0 && i < table.size(); ++i)
            if (covers(table[i], k, band, guard, half)) result = static_cast<std::int32_t>(i);

        // Take over: only a lone transceiver may retune a receiver, and one on
        // another ADC only when that ADC is not one it listens to.
        for (std::size_t i = 0; result < 0 && i < table.size(); ++i) {
            hwReceiver& r = table[i];
            const std::int32_t adc = r.adc.load();
            // One blocker for each other transceiver, so zero needs a single user. With mask 3 and
            // one receiver on ADC 0, ADC 1 cannot take it, because slot 0 listens there. The range
            // test keeps the shift defined for odd ADC numbers.
            std::size_t blockers = users.size() - 1;
            if (adc != k) {
                if (adc >= 0 && adc < 31 && (adcMask & (1 << adc)) != 0) ++blockers;
                if (!settings.loneVtrxTakesAnyAdc) ++blockers;
            }
            if (blockers == 0) {
                r.frequency.store(f);
                r.adc.store(k);
                result = static_cast<std::int32_t>(i);
            }
        }

        // Stretch: centre a receiver on the joint band of everyone it feeds on this ADC.
        for (std::size_t i = 0; result < 0 && i < table.size(); ++i) {
            hwReceiver& r = table[i];
            if (r.adc.load() != k) continue;
            // The joint band starts as this transceiver's own and grows with the others on
            // receiver i. Bands of 7119100 to 7123900 and 7099100 to 7103900 join to 24800 Hz,
            // which is below 45600, so the receiver goes to 7111500. A receiver with no other
            // listener is centred on this band alone.
            std::int64_t lo = band.lower;
            std::int64_t hi = band.upper;
            for (std::size_t m = 0; m < users.size(); ++m) {
                if (m == j || (*users[m].slots)[k].load() != static_cast<std::int32_t>(i)) continue;
                const passband other = widened(hardwareFrequency(users[m].frequency, settings.transceiverOffset),
                                               users[m], settings.edgeMargin);
                lo = std::min(lo, other.lower);
                hi = std::max(hi, other.upper);
            }
            if (hi - lo < usableSpan) {
                r.frequency.store((lo + hi) / 2);
                result = static_cast<std::int32_t>(i);
            }
        }

        // Add: a new receiver at the frequency, when the radio allows one more.
        if (result < 0) {
            // When nothing can be added the old receiver stays in the slot, even though it does
            // not hold the pass band; it may also be -1.
            result = had;
            const std::size_t before = table.size();
            if (before < static_cast<std::size_t>(std::max(settings.maxHwReceivers, 0))) {
                hardware.addReceiver(f);
                if (table.size() > before) {
                    table.back().adc.store(k);
                    // A new receiver makes each one in the table restart, the older ones included.
                    for (std::size_t i = 0; i < table.size(); ++i) table[i].requestRestart();
                    result = static_cast<std::int32_t>(table.size() - 1);
                } else {
                    engineLog().error("addReceiver added nothing, {} keeps receiver {}", f, had);
                }
            }
        }

        slots[k].store(result);
        // Keeps the receiver's centre (and its DC spur) out of the pass band.
        if (hwReceiver* r = table.find(result); r != nullptr && settings.keepCentreOutOfPassband) {
            const std::int64_t centre = r->frequency.load();
            // Moves the centre to the upper edge of the widened band: with a band of 7099100 to
            // 7103900, a centre of 7100000 becomes 7103900, one edge margin above the filter.
            if (centre > band.lower && centre < band.upper) r->frequency.store(band.upper);
        }
    }
    // Tuning is sent once, after the ADCs have been settled, so the hardware gets the finished
    // table.
    hardware.tune();
}

// With `apply` false the receivers and slots stay as they are, but the guard band is still
// updated.
void receiverAllocation::replan(std::span<const receiverUser> users, bool apply) const
{
    if (table.empty()) {
        engineLog().error("reallocateReceivers without receivers");
        return;
    }
    const std::int32_t rate0 = table[0].sampleRate.load();
    guardBand = guardBandFor(rate0, settings.validBandwidthRatio);
    const std::int64_t usableSpan = std::int64_t{rate0} - 2 * std::int64_t{guardBand};
    const std::int64_t offset = boundedFrequency(settings.transceiverOffset);
    const std::int32_t margin = settings.edgeMargin;
    // No clamping at 0 here, unlike a placement.
    const auto lowerEdge = [&](const receiverUser* u) {
        return boundedFrequency(u->frequency) + u->low - offset - margin;
    };
    const auto upperEdge = [&](const receiverUser* u) {
        return boundedFrequency(u->frequency) + u->high - offset + margin;
    };

    const auto nextReceiverOn = [&](std::int32_t adc, std::size_t from) -> std::int64_t {
        for (std::size_t i = from; i < table.size(); ++i)
            if (table[i].adc.load() == adc) return static_cast<std::int64_t>(i);
        return -1;
    };

    for (std::int32_t k = 0; k < 4; ++k) {
        std::vector<const receiverUser*> placed;
        // Users not listening on this ADC are left out, so a re-plan changes receiver indices but
        // does not add or drop an ADC for anyone.
        for (const receiverUser& u : users)
            if ((*u.slots)[k].load() != -1) placed.push_back(&u);
        if (placed.empty()) continue;
        std::stable_sort(placed.begin(), placed.end(),
                         [&](const receiverUser* a, const receiverUser* b) { return lowerEdge(a) < lowerEdge(b); });

        std::int64_t r = nextReceiverOn(k, 0);
        std::size_t next = 0;
        while (r >= 0 && next < placed.size()) {
            const std::size_t first = next;
            const std::int64_t lo = lowerEdge(placed[first]);
            std::int64_t hi = upperEdge(placed[first]);
            // Extends the group while it fits, an exact fit included. `hi` is a maximum because a
            // band that starts later may end earlier. With a span of 45600 and bands 4800 wide
            // starting at 7000000, 7030000 and 7050000, the limit is 7045600: the first two share
            // a receiver centred on 7017400 and the third goes to the next one.
            for (++next; next < placed.size(); ++next) {
                const std::int64_t upper = std::max(hi, upperEdge(placed[next]));
                if (upper > lo + usableSpan) break;
                hi = upper;
            }
            if (apply) {
                table[static_cast<std::size_t>(r)].frequency.store((lo + hi) / 2);
                for (std::size_t m = first; m < next; ++m) (*placed[m]->slots)[k].store(static_cast<std::int32_t>(r));
            }
            // Each group uses up one receiver of this ADC. When none is left, the remaining
            // transceivers keep the slots they had.
            r = nextReceiverOn(k, static_cast<std::size_t>(r) + 1);
        }
    }
}

bool receiverCovers(const receiverTable& table, const allocationSettings& settings, std::int64_t index,
                    std::int64_t frequency, std::int32_t low, std::int32_t high) noexcept
{
    const hwReceiver* r = table.find(index);
    if (r == nullptr) return false;
    // A receiver was found, so the table has a first entry to take the rate from. Half the usable
    // width is 48000 * 0.95 * 0.5 = 22800.
    const std::int64_t w = saturatingTruncation(table[0].sampleRate.load() * settings.validBandwidthRatio * 0.5);
    const std::int64_t c = boundedFrequency(r->frequency.load()) + boundedFrequency(settings.transceiverOffset);
    const std::int64_t f = boundedFrequency(frequency);
    // Compares in transceiver frequency, with the offset added to the centre, and accepts edges
    // that fall exactly on the limit, where a placement does not.
    return f + low - settings.edgeMargin >= c - w && f + high + settings.edgeMargin <= c + w;
}

} // namespace vc
