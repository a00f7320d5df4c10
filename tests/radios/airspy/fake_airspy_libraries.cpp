/*
 * Maps the entry points of the two C libraries onto two shared fakeLibrary objects, one for each
 * library. Entries that take a device turn its typed pointer into the fake's untyped handle,
 * forward the call and return the fake's result unchanged. Starting a stream also wraps the
 * caller's callback, so that float pairs made on the fake's thread arrive in that library's own
 * transfer struct. The tables hold no stream state; devices, handles and journal live in the
 * shared objects until reset().
 */
#include "fake_airspy_libraries.h"

namespace vc::test {

// Built on first use and shared from then on, so a test sees what an earlier one left unless
// reset() runs in between.
fakeLibrary& fakeAirspy()
{
    // Code 0 becomes -1.0 and code 4095 becomes 2047 / 2048, about 0.9995.
    static fakeLibrary lib({"airspy", 65536, 2048.0, 2048.0, 0, 4095});
    return lib;
}

fakeLibrary& fakeAirspyHf()
{
    // Signed codes centred on 0: -32768 becomes -1.0 and 32767 ends just under 1.
    static fakeLibrary lib({"airspyhf", 2048, 0.0, 32768.0, -32768, 32767});
    return lib;
}

namespace {

// The device types are mere labels here: the pointer is the fake's own handle cast, and casting it
// back gives the address that find() compares.
void* raw(airspy_device* d) { return d; }
void* raw(airspyhf_device_t* d) { return d; }

} // namespace

AirspyApi fakeAirspyApi()
{
    AirspyApi a;
    a.list_devices = [](uint64_t* serials, int count) { return fakeAirspy().listDevices(serials, count); };
    a.open_sn = [](airspy_device** device, uint64_t serial) {
        // The fake writes the handle only when the open succeeds, so a failed open hands the
        // caller a null device.
        void* h = nullptr;
        const int rc = fakeAirspy().open(&h, serial);
        if (device != nullptr) *device = static_cast<airspy_device*>(h);
        return rc;
    };
    a.close = [](airspy_device* d) { return fakeAirspy().close(raw(d)); };
    a.get_samplerates = [](airspy_device* d, uint32_t* buffer, uint32_t len) {
        return fakeAirspy().getRates(raw(d), buffer, len);
    };
    a.set_samplerate = [](airspy_device* d, uint32_t v) { return fakeAirspy().setting(raw(d), "set_samplerate", v); };
    a.set_linearity_gain = [](airspy_device* d, uint8_t v) {
        return fakeAirspy().setting(raw(d), "set_linearity_gain", v);
    };
    a.set_rf_bias = [](airspy_device* d, uint8_t v) { return fakeAirspy().setting(raw(d), "set_rf_bias", v); };
    a.set_freq = [](airspy_device* d, uint32_t v) { return fakeAirspy().setting(raw(d), "set_freq", v); };
    a.start_rx = [](airspy_device* d, airspy_sample_block_cb_fn callback, void* ctx) {
        // The callback and its context are captured by value because the stream goes on after this
        // call returns.
        return fakeAirspy().start(raw(d), [callback, ctx](void* h, const float* pairs, int n, std::uint64_t dropped) {
            // The transfer lives on the stack for one callback, and its samples point into a
            // buffer that the stream thread refills for the next, so a receiver must copy what it
            // wants to keep.
            airspy_transfer t{};
            t.device = static_cast<airspy_device*>(h);
            t.ctx = ctx;
            t.samples = const_cast<float*>(pairs);
            // Counted in IQ pairs, so the buffer holds twice as many floats.
            t.sample_count = n;
            t.dropped_samples = dropped;
            t.sample_type = AIRSPY_SAMPLE_FLOAT32_IQ;
            return callback(&t);
        });
    };
    a.stop_rx = [](airspy_device* d) { return fakeAirspy().stop(raw(d)); };
    a.is_streaming = [](airspy_device* d) { return fakeAirspy().isStreaming(raw(d)); };
    return a;
}

AirspyHfApi fakeAirspyHfApi()
{
    AirspyHfApi a;
    a.list_devices = [](uint64_t* serials, int count) { return fakeAirspyHf().listDevices(serials, count); };
    a.open_sn = [](airspyhf_device_t** device, uint64_t serial) {
        void* h = nullptr;
        const int rc = fakeAirspyHf().open(&h, serial);
        if (device != nullptr) *device = static_cast<airspyhf_device_t*>(h);
        return rc;
    };
    a.close = [](airspyhf_device_t* d) { return fakeAirspyHf().close(raw(d)); };
    a.get_samplerates = [](airspyhf_device_t* d, uint32_t* buffer, uint32_t len) {
        return fakeAirspyHf().getRates(raw(d), buffer, len);
    };
    a.set_samplerate = [](airspyhf_device_t* d, uint32_t v) {
        return fakeAirspyHf().setting(raw(d), "set_samplerate", v);
    };
    // The names passed here are what tests match in the journal, as in "42 set_hf_agc 1", so
    // renaming one breaks those lists.
    a.set_hf_agc = [](airspyhf_device_t* d, uint8_t v) { return fakeAirspyHf().setting(raw(d), "set_hf_agc", v); };
    a.set_hf_lna = [](airspyhf_device_t* d, uint8_t v) { return fakeAirspyHf().setting(raw(d), "set_hf_lna", v); };
    a.set_hf_att = [](airspyhf_device_t* d, uint8_t v) { return fakeAirspyHf().setting(raw(d), "set_hf_att", v); };
    a.set_freq = [](airspyhf_device_t* d, uint32_t v) { return fakeAirspyHf().setting(raw(d), "set_freq", v); };
    a.start = [](airspyhf_device_t* d, airspyhf_sample_block_cb_fn callback, void* ctx) {
        return fakeAirspyHf().start(raw(d), [callback, ctx](void* h, const float* pairs, int n, std::uint64_t dropped) {
            airspyhf_transfer_t t{};
            t.device = static_cast<airspyhf_device_t*>(h);
            t.ctx = ctx;
            t.samples = reinterpret_cast<airspyhf_complex_float_t*>(const_cast<float*>(pairs));
            t.sample_count = n;
            t.dropped_samples = dropped;
            return callback(&t);
        });
    };
    a.stop = [](airspyhf_device_t* d) { return fakeAirspyHf().stop(raw(d)); };
    a.is_streaming = [](airspyhf_device_t* d) { return fakeAirspyHf().isStreaming(raw(d)); };
    return a;
}

} // namespace vc::test
