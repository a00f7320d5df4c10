#pragma once
// The librtlsdr C functions, resolved from "librtlsdr.so.0" opened at run time and
// never linked: a machine without the library still runs every other radio. The
// library's own header gives the types and signatures only.
//
// Threads. load() runs under the table's lock: the controller's strand and the
// radios' strands may race to the first load. The entries are written before
// loaded() turns true (release) and never again, so a caller that has seen
// loaded() reads them from any thread without the lock. The process-wide table
// is never destroyed: read threads may still call through it while exit() runs.
#include <rtl-sdr.h>

#include <string>

#include "frame/runtime/runtime_table_loader.h"

namespace vc {

#define VC_RTL_FN(name) decltype(&::name)
// The 37 entries in the order they are resolved: member, exported name, type.
#define VC_RTL_ENTRIES(X)                                                                    \
    X(get_device_count, "rtlsdr_get_device_count", VC_RTL_FN(rtlsdr_get_device_count))          \
    X(get_device_name, "rtlsdr_get_device_name", VC_RTL_FN(rtlsdr_get_device_name))             \
    X(get_device_usb_strings, "rtlsdr_get_device_usb_strings", VC_RTL_FN(rtlsdr_get_device_usb_strings)) \
    X(get_index_by_serial, "rtlsdr_get_index_by_serial", VC_RTL_FN(rtlsdr_get_index_by_serial)) \
    X(open, "rtlsdr_open", VC_RTL_FN(rtlsdr_open))                                              \
    X(close, "rtlsdr_close", VC_RTL_FN(rtlsdr_close))                                           \
    X(set_xtal_freq, "rtlsdr_set_xtal_freq", VC_RTL_FN(rtlsdr_set_xtal_freq))                   \
    X(get_xtal_freq, "rtlsdr_get_xtal_freq", VC_RTL_FN(rtlsdr_get_xtal_freq))                   \
    X(get_usb_strings, "rtlsdr_get_usb_strings", VC_RTL_FN(rtlsdr_get_usb_strings))             \
    X(write_eeprom, "rtlsdr_write_eeprom", VC_RTL_FN(rtlsdr_write_eeprom))                      \
    X(read_eeprom, "rtlsdr_read_eeprom", VC_RTL_FN(rtlsdr_read_eeprom))                         \
    X(set_center_freq, "rtlsdr_set_center_freq", VC_RTL_FN(rtlsdr_set_center_freq))             \
    X(get_center_freq, "rtlsdr_get_center_freq", VC_RTL_FN(rtlsdr_get_center_freq))             \
    X(set_freq_correction, "rtlsdr_set_freq_correction", VC_RTL_FN(rtlsdr_set_freq_correction)) \
    X(get_freq_correction, "rtlsdr_get_freq_correction", VC_RTL_FN(rtlsdr_get_freq_correction)) \
    X(get_tuner_type, "rtlsdr_get_tuner_type", VC_RTL_FN(rtlsdr_get_tuner_type))                \
    X(get_tuner_gains, "rtlsdr_get_tuner_gains", VC_RTL_FN(rtlsdr_get_tuner_gains))             \
    X(set_tuner_gain, "rtlsdr_set_tuner_gain", VC_RTL_FN(rtlsdr_set_tuner_gain))                \
    X(set_tuner_bandwidth, "rtlsdr_set_tuner_bandwidth", VC_RTL_FN(rtlsdr_set_tuner_bandwidth)) \
    X(get_tuner_gain, "rtlsdr_get_tuner_gain", VC_RTL_FN(rtlsdr_get_tuner_gain))                \
    X(set_tuner_if_gain, "rtlsdr_set_tuner_if_gain", VC_RTL_FN(rtlsdr_set_tuner_if_gain))       \
    X(set_tuner_gain_mode, "rtlsdr_set_tuner_gain_mode", VC_RTL_FN(rtlsdr_set_tuner_gain_mode)) \
    X(set_sample_rate, "rtlsdr_set_sample_rate", VC_RTL_FN(rtlsdr_set_sample_rate))             \
    X(get_sample_rate, "rtlsdr_get_sample_rate", VC_RTL_FN(rtlsdr_get_sample_rate))             \
    X(set_testmode, "rtlsdr_set_testmode", VC_RTL_FN(rtlsdr_set_testmode))                      \
    X(set_agc_mode, "rtlsdr_set_agc_mode", VC_RTL_FN(rtlsdr_set_agc_mode))                      \
    X(set_direct_sampling, "rtlsdr_set_direct_sampling", VC_RTL_FN(rtlsdr_set_direct_sampling)) \
    X(get_direct_sampling, "rtlsdr_get_direct_sampling", VC_RTL_FN(rtlsdr_get_direct_sampling)) \
    X(set_offset_tuning, "rtlsdr_set_offset_tuning", VC_RTL_FN(rtlsdr_set_offset_tuning))       \
    X(get_offset_tuning, "rtlsdr_get_offset_tuning", VC_RTL_FN(rtlsdr_get_offset_tuning))       \
    X(reset_buffer, "rtlsdr_reset_buffer", VC_RTL_FN(rtlsdr_reset_buffer))                      \
    X(read_sync, "rtlsdr_read_sync", VC_RTL_FN(rtlsdr_read_sync))                               \
    X(wait_async, "rtlsdr_wait_async", VC_RTL_FN(rtlsdr_wait_async))                            \
    X(read_async, "rtlsdr_read_async", VC_RTL_FN(rtlsdr_read_async))                            \
    X(cancel_async, "rtlsdr_cancel_async", VC_RTL_FN(rtlsdr_cancel_async))                      \
    X(set_bias_tee, "rtlsdr_set_bias_tee", VC_RTL_FN(rtlsdr_set_bias_tee))                      \
    X(set_bias_tee_gpio, "rtlsdr_set_bias_tee_gpio", VC_RTL_FN(rtlsdr_set_bias_tee_gpio))

class RtlSdrApi {
public:
    static constexpr const char* defaultFileName = "librtlsdr.so.0";
    static constexpr int entryCount = 37;

    // The process-wide table (created on first use, thread-safe, never destroyed).
    static RtlSdrApi& instance();

    // A table of its own over `fileName` (tests name the real library or a missing one).
    explicit RtlSdrApi(std::string fileName = defaultFileName) : loader_(std::move(fileName), "rtlsdr") {}
    RtlSdrApi(const RtlSdrApi&) = delete;
    RtlSdrApi& operator=(const RtlSdrApi&) = delete;

    // Opens the library and resolves every entry, once; after a failure the next
    // call tries again. Logs "rtlsdr loaded dll {}" or "rtlsdr failed to load dll
    // {}", and "failed to load {}" for each entry the library lacks (which stays
    // null). True when loaded.
    bool load();
    bool loaded() const noexcept { return loader_.loaded(); }
    // Of the 37 entries, how many the library has (0 before a load).
    int resolvedEntries() const noexcept { return resolved_; }
    const std::string& fileName() const noexcept { return loader_.fileName(); }

#define VC_RTL_MEMBER(member, symbol, type) type member = nullptr;
    VC_RTL_ENTRIES(VC_RTL_MEMBER)
#undef VC_RTL_MEMBER

private:
    runtimeTableLoader loader_;
    int resolved_ = 0;
};

} // namespace vc
