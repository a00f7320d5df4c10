#pragma once
// Which hardware receiver feeds each transceiver, and where the receivers are
// tuned. Transceivers share a receiver while their pass bands fit in its usable
// band; a receiver is moved, taken over, stretched over several pass bands or
// added only when sharing fails. Runs on the radio's strand; works on plain
// descriptions of the transceivers so it can be exercised without any.
//
// All frequencies are Hz in 64-bit integers, taken as bounded by
// boundedFrequency. Pass-band edges are signed offsets from a transceiver's
// frequency.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "core/radio/receiver_table.h"

namespace vc {

// Slot k: index of the receiver that feeds a transceiver on ADC k, or -1.
// Written on the radio's strand, read from the transceiver's.
using receiverSlotArray = std::array<std::atomic<std::int32_t>, 4>;

// What the allocation reads of one transceiver, and the slots it writes.
struct receiverUser {
    std::int64_t frequency = 0; // its vfo, before the radio's transceiver offset
    std::int32_t low = -3000;
    std::int32_t high = 3000;
    receiverSlotArray* slots = nullptr;
};

struct allocationSettings {
    std::int32_t maxHwReceivers = 1;
    bool disableVirtualReceivers = false;
    std::int64_t transceiverOffset = 0;
    double validBandwidthRatio = 0.95;
    std::int32_t edgeMargin = 1000;
    bool keepCentreOutOfPassband = false;
    bool loneVtrxTakesAnyAdc = true;
};

// The radio's hardware side: append one receiver, send the table's tuning out.
struct receiverHardware {
    std::function<void(std::int64_t)> addReceiver;
    std::function<void()> tune;
};

// Half the unusable part of a receiver's band at `rate`, truncated; a ratio that
// puts it beyond the int range saturates, and a NaN ratio gives 0.
std::int32_t guardBandFor(std::int32_t rate, double validBandwidthRatio) noexcept;

struct receiverAllocation {
    receiverTable& table;
    const allocationSettings& settings;
    std::int32_t& guardBand; // the radio's, recomputed by every call
    const receiverHardware& hardware;

    // Places users[j] at frequency `requested` on the ADCs of `adcMask` (bit k =
    // ADC k), then tunes. Writes the diagnostic lines of the one-receiver-per-
    // transceiver path to standard output. An empty table is logged and ignored.
    void place(std::span<const receiverUser> users, std::size_t j, std::int64_t requested, std::int32_t adcMask) const;

    // Re-plans every ADC's receivers from scratch: users sorted by lower edge are
    // grouped into spans that fit one receiver, one group per receiver on that
    // ADC. With `apply` false only the guard band is recomputed. Tunes nothing.
    void replan(std::span<const receiverUser> users, bool apply) const;
};

// True when receiver `index` is tuned so that [frequency + low, frequency + high],
// widened by the edge margin, lies in its usable band; false for an index that
// names no receiver. `frequency` is the transceiver's own, before the offset.
bool receiverCovers(const receiverTable& table, const allocationSettings& settings, std::int64_t index,
                    std::int64_t frequency, std::int32_t low, std::int32_t high) noexcept;

} // namespace vc
