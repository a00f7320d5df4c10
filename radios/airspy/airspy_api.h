#pragma once
// The calls the Airspy controller and radio make into libairspy, with the
// library's own signatures. The process-wide table points at the linked
// functions; a controller or radio uses the table it is given, so tests hand
// them one that drives a fake device, and tests through the exports replace the
// entries of the process-wide one.
//
// Threads: the entries are read by the strands of the objects that use the
// table; a test swaps them only while no such object is at work.
#include <airspy.h>

namespace vc {

struct AirspyApi {
    int (*list_devices)(uint64_t* serials, int count) = nullptr;
    int (*open_sn)(airspy_device** device, uint64_t serial) = nullptr;
    int (*close)(airspy_device* device) = nullptr;
    int (*get_samplerates)(airspy_device* device, uint32_t* buffer, uint32_t len) = nullptr;
    int (*set_samplerate)(airspy_device* device, uint32_t rate) = nullptr;
    int (*set_linearity_gain)(airspy_device* device, uint8_t value) = nullptr;
    int (*set_rf_bias)(airspy_device* device, uint8_t on) = nullptr;
    int (*set_freq)(airspy_device* device, uint32_t hz) = nullptr;
    int (*start_rx)(airspy_device* device, airspy_sample_block_cb_fn callback, void* ctx) = nullptr;
    int (*stop_rx)(airspy_device* device) = nullptr;
    // True (1) while the library's threads deliver transfers; they stop on a USB error.
    int (*is_streaming)(airspy_device* device) = nullptr;

    // A table of the linked library's functions.
    static AirspyApi linked() noexcept;
    // The process-wide table, initially linked().
    static AirspyApi& instance() noexcept;
};

} // namespace vc
