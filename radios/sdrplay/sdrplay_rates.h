#pragma once
// The SDRplay rate table: each rate the radio offers is a converter rate, a
// decimation, an IF bandwidth and an IF. 2,000,000 is the one low-IF row (6 MHz
// sampling, 1620 kHz IF); every other row is zero-IF.
#include <cstdint>

#include "radios/sdrplay/api.h"

namespace vc {

struct sdrplayRateRow {
    std::int32_t requested;
    double converterHz;
    unsigned char decimation;
    std::int32_t bandwidthKHz;
    std::int32_t ifKHz;
};

// The row for `rate`, null for a rate the table does not hold.
const sdrplayRateRow* sdrplayRateRowFor(std::int32_t rate) noexcept;

// Writes `row` into the device parameters and tuner A's channel; returns the
// update reasons of what changed (converter rate, decimation, bandwidth, IF),
// 0 when nothing did.
unsigned applySdrplayRate(const sdrplayRateRow& row, sdrplay_api_DevParamsT& device,
                          sdrplay_api_RxChannelParamsT& tunerA) noexcept;

} // namespace vc
