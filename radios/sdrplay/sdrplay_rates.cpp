/*
 * Finds the row of a requested rate and writes it into the device parameters, reporting which of
 * them changed so that a running device can be told.
 */
#include "radios/sdrplay/sdrplay_rates.h"

#include <iterator>

namespace vc {

namespace {

// In the zero-IF rows the converter rate over the decimation gives the requested rate: 3072000 / 4
// = 768000. The low-IF row is the exception, with 6000000, no decimation and 2000000 requested.
constexpr sdrplayRateRow rows[] = {
    {96000, 3072000.0, 32, 200, 0},     {192000, 3072000.0, 16, 200, 0},   {384000, 3072000.0, 8, 300, 0},
    {768000, 3072000.0, 4, 600, 0},     {1536000, 3072000.0, 2, 1536, 0},  {2000000, 6000000.0, 1, 1536, 1620},
    {3072000, 3072000.0, 1, 5000, 0},   {6144000, 6144000.0, 1, 5000, 0},  {8000000, 8000000.0, 1, 7000, 0},
    {10000000, 10000000.0, 1, 8000, 0},
};

} // namespace

const sdrplayRateRow* sdrplayRateRowFor(std::int32_t rate) noexcept
{
    for (const sdrplayRateRow& row : rows)
        if (row.requested == rate) return &row;
    return nullptr;
}

unsigned applySdrplayRate(const sdrplayRateRow& row, sdrplay_api_DevParamsT& device,
                          sdrplay_api_RxChannelParamsT& tunerA) noexcept
{
    unsigned reasons = 0;
    sdrplay_api_DecimationT& decimation = tunerA.ctrlParams.decimation;
    // The comparisons must come before the writes below, or nothing would ever look changed.
    if (decimation.decimationFactor != row.decimation) reasons |= sdrplay_api_Update_Ctrl_Decimation;
    if (device.fsFreq.fsHz != row.converterHz) reasons |= sdrplay_api_Update_Dev_Fs;
    if (tunerA.tunerParams.bwType != row.bandwidthKHz) reasons |= sdrplay_api_Update_Tuner_BwType;
    if (tunerA.tunerParams.ifType != row.ifKHz) reasons |= sdrplay_api_Update_Tuner_IfType;
    device.fsFreq.fsHz = row.converterHz;
    tunerA.tunerParams.bwType = row.bandwidthKHz;
    tunerA.tunerParams.ifType = row.ifKHz;
    decimation.decimationFactor = row.decimation;
    decimation.enable = row.decimation != 1 ? 1 : 0;
    // Set for the zero-IF rows, clear for the low-IF one.
    decimation.wideBandSignal = row.ifKHz == 0 ? 1 : 0;
    return reasons;
}

} // namespace vc
