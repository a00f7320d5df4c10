/*
 * Binds the table of libairspy calls to the linked functions and keeps one writable table for the
 * process.
 */
#include "radios/airspy/airspy_api.h"

namespace vc {

AirspyApi AirspyApi::linked() noexcept
{
    AirspyApi a;
    a.list_devices = &airspy_list_devices;
    a.open_sn = &airspy_open_sn;
    a.close = &airspy_close;
    a.get_samplerates = &airspy_get_samplerates;
    a.set_samplerate = &airspy_set_samplerate;
    a.set_linearity_gain = &airspy_set_linearity_gain;
    a.set_rf_bias = &airspy_set_rf_bias;
    a.set_freq = &airspy_set_freq;
    a.start_rx = &airspy_start_rx;
    a.stop_rx = &airspy_stop_rx;
    a.is_streaming = &airspy_is_streaming;
    return a;
}

AirspyApi& AirspyApi::instance() noexcept
{
    // Built on the first call, thread-safely; handed out by reference, so replaced entries reach
    // each object holding it.
    static AirspyApi table = linked();
    return table;
}

} // namespace vc
