#pragma once
// A receive-only radio for an Airspy HF+ (libairspyhf), whose library calls
// back with complex float pairs. Probe, start, stop and threads:
// airspy_family_radio.h.
//
// Front end: each tune finds the band of the frequency (hf_front_end.h) and
// sends AGC, LNA and attenuator only when the band changes; a start forgets the
// band. Up to 30 MHz rxGain goes to the LNA and attenuator; above, the device
// gets no gain and the level scale is rxLevelCalibration alone. The library's
// own DSP (on by default) fine-tunes to the exact frequency, so no residual is
// left: receiver 0's offset is 0 after every tune.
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
