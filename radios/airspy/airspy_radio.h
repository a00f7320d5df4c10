#pragma once
// A receive-only radio for an Airspy (libairspy), whose library calls back with
// 32-bit float IQ pairs; a transfer of another sample type is dropped. Probe,
// start, stop and threads: airspy_family_radio.h.
//
// Library: the table it is given (the linked libairspy by default).
#include <atomic>
#include <cstdint>
#include <memory>

#include "frame/objects/async_property.h"
#include "radios/airspy/airspy_api.h"
#include "radios/airspy/airspy_family_radio.h"

namespace vc {

// libairspy's names for the shared lifecycle.
struct AirspyLibrary {
    using Api = AirspyApi;
    using Device = airspy_device;
    using Transfer = airspy_transfer;
    static constexpr const char* word = "airspy";
    static constexpr const char* startFailedLine = "airspy start open failed {}";
    static constexpr bool logsStop = false;
    // Linearity gain steps; each counts as 4 dB on the level scale.
    static constexpr std::int32_t minGain = 0;
    static constexpr std::int32_t maxGain = 21;
    static int start(const Api& api, Device* dev, airspy_sample_block_cb_fn cb, void* ctx)
    {
        return api.start_rx(dev, cb, ctx);
    }
    static void stop(const Api& api, Device* dev) { api.stop_rx(dev); }
};

class AirspyRadio : public airspyFamilyRadio<AirspyLibrary> {
public:
    static constexpr std::int32_t minGain = AirspyLibrary::minGain;
    static constexpr std::int32_t maxGain = AirspyLibrary::maxGain;

    explicit AirspyRadio(std::shared_ptr<syncTask> strand) : AirspyRadio(std::move(strand), AirspyApi::instance()) {}
    // Over a table of the caller's, which must outlive the radio.
    AirspyRadio(std::shared_ptr<syncTask> strand, const AirspyApi& api);
    ~AirspyRadio() override;

    void tune() override;

    asyncProperty<bool> BiasT{false};

    void Process(const airspy_transfer& transfer) override;

private:
    void applyGain() override;
    void prepareStream() override;
    void streamStarted() override;

    std::atomic<bool> typeLogged_{false};
};

} // namespace vc
