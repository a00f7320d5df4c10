#pragma once
// A receive-only radio for an Airspy HF+ (libairspyhf). Setting `Serial`
// probes the device once with a handle of its own: its rates are appended to
// SampleRates and the first becomes SampleRate. Radio_start opens the device
// for streaming; the library then calls back on its own thread with complex
// float pairs, which Process scales into receiver 0. Radio_stop closes it.
//
// Front end: each tune finds the band of the frequency (hf_front_end.h) and
// sends AGC, LNA and attenuator only when the band changes; a start forgets the
// band. Up to 30 MHz rxGain goes to the LNA and attenuator; above, the device
// gets no gain and the level scale is rxLevelCalibration alone. The library's
// own DSP (on by default) fine-tunes to the exact frequency, so no residual is
// left: receiver 0's offset is 0 after every tune.
//
// Threads. Sets, hooks, the probe, start, stop, tune and the stream check run on
// the radio's strand, which alone holds the streaming handle. The library's
// thread runs Process: it reads SampleRate and the sample scale (atomics) and
// publishes adcPeak; the level window is its own. stop and the destructor stop
// the library's thread before they return, so no transfer outlives them.
//
// Library: the table it is given (the linked libairspyhf by default).
#include <cstdint>
#include <memory>

#include "radios/airspy/airspy_family_radio.h"
#include "radios/airspy/airspyhf_api.h"
#include "radios/airspy/hf_front_end.h"

namespace vc {

// libairspyhf's names for the shared lifecycle.
struct AirspyHfLibrary {
    using Api = AirspyHfApi;
    using Device = airspyhf_device_t;
    using Transfer = airspyhf_transfer_t;
    static constexpr const char* word = "airspyhf";
    static constexpr const char* startFailedLine = "airspyhf start failed {}";
    static constexpr bool logsStop = true;
    static constexpr std::int32_t minGain = minHfGain;
    static constexpr std::int32_t maxGain = maxHfGain;
    static int start(const Api& api, Device* dev, airspyhf_sample_block_cb_fn cb, void* ctx)
    {
        return api.start(dev, cb, ctx);
    }
    static void stop(const Api& api, Device* dev) { api.stop(dev); }
};

class AirspyHFRadio : public airspyFamilyRadio<AirspyHfLibrary> {
public:
    explicit AirspyHFRadio(std::shared_ptr<syncTask> strand)
        : AirspyHFRadio(std::move(strand), AirspyHfApi::instance())
    {
    }
    // Over a table of the caller's, which must outlive the radio.
    AirspyHFRadio(std::shared_ptr<syncTask> strand, const AirspyHfApi& api);
    ~AirspyHFRadio() override;

    void tune() override;

    void Process(const airspyhf_transfer_t& transfer) override;

    // Strand.
    std::int32_t band() const noexcept { return band_; }

private:
    void applyGain() override;
    void prepareStream() override;
    void streamStarted() override;
    void applyBandAndFrequency();

    std::int32_t band_ = noHfBand;
};

} // namespace vc
