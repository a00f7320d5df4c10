#pragma once
// The calls the Airspy HF+ controller and radio make into libairspyhf, with the
// library's own signatures. The process-wide table points at the linked
// functions; a controller or radio uses the table it is given, so tests hand
// them one that drives a fake device, and tests through the exports replace the
// entries of the process-wide one.
//
// Threads: the entries are read by the strands of the objects that use the
// table; a test swaps them only while no such object is at work.
#include <airspyhf.h>

namespace vc {

struct AirspyHfApi {
    int (*list_devices)(uint64_t* serials, int count) = nullptr;
    int (*open_sn)(airspyhf_device_t** device, uint64_t serial) = nullptr;
    int (*close)(airspyhf_device_t* device) = nullptr;
    int (*get_samplerates)(airspyhf_device_t* device, uint32_t* buffer, uint32_t len) = nullptr;
    int (*set_samplerate)(airspyhf_device_t* device, uint32_t rate) = nullptr;
    int (*set_hf_agc)(airspyhf_device_t* device, uint8_t on) = nullptr;
    int (*set_hf_lna)(airspyhf_device_t* device, uint8_t on) = nullptr;
    // Attenuator steps of 6 dB, 0 to 8.
    int (*set_hf_att)(airspyhf_device_t* device, uint8_t steps) = nullptr;
    int (*set_freq)(airspyhf_device_t* device, uint32_t hz) = nullptr;
    int (*start)(airspyhf_device_t* device, airspyhf_sample_block_cb_fn callback, void* ctx) = nullptr;
    int (*stop)(airspyhf_device_t* device) = nullptr;
    // True (1) while the library's thread delivers transfers; it stops on a USB error.
    int (*is_streaming)(airspyhf_device_t* device) = nullptr;

    // A table of the linked library's functions.
    static AirspyHfApi linked() noexcept;
    // The process-wide table, initially linked().
    static AirspyHfApi& instance() noexcept;
};

} // namespace vc
