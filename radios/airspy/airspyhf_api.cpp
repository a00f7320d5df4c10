/*
 * Binds each table entry to the libairspyhf function of the same role. One function returns a
 * fresh table by value; the other hands out a single mutable table, built on its first call, whose
 * entries can be replaced in place.
 */
#include "radios/airspy/airspyhf_api.h"

namespace vc {

AirspyHfApi AirspyHfApi::linked() noexcept
{
    AirspyHfApi a;
    a.list_devices = &airspyhf_list_devices;
    a.open_sn = &airspyhf_open_sn;
    a.close = &airspyhf_close;
    a.get_samplerates = &airspyhf_get_samplerates;
    a.set_samplerate = &airspyhf_set_samplerate;
    a.set_hf_agc = &airspyhf_set_hf_agc;
    a.set_hf_lna = &airspyhf_set_hf_lna;
    a.set_hf_att = &airspyhf_set_hf_att;
    a.set_freq = &airspyhf_set_freq;
    a.start = &airspyhf_start;
    a.stop = &airspyhf_stop;
    a.is_streaming = &airspyhf_is_streaming;
    return a;
}

AirspyHfApi& AirspyHfApi::instance() noexcept
{
    static AirspyHfApi table = linked();
    return table;
}

} // namespace vc
