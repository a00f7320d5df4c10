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
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/radio/radio.h"
#include "frame/objects/async_collection.h"
#include "frame/objects/async_property.h"
#include "frame/runtime/value_label_item.h"
#include "radios/airspy/airspyhf_api.h"
#include "radios/airspy/hf_front_end.h"
#include "radios/airspy/peak_window.h"

namespace vc {

class streamWatch;

class AirspyHFRadio : public Radio {
public:
    static constexpr std::int64_t firstReceiverFrequency = 99000000;
    static constexpr std::int32_t firstReceiverRate = 768000;

    explicit AirspyHFRadio(std::shared_ptr<syncTask> strand)
        : AirspyHFRadio(std::move(strand), AirspyHfApi::instance())
    {
    }
    // Over a table of the caller's, which must outlive the radio.
    AirspyHFRadio(std::shared_ptr<syncTask> strand, const AirspyHfApi& api);
    ~AirspyHFRadio() override;

    void tune() override;
    void startRadio() override;
    void stopRadio() override;

    asyncProperty<std::uint64_t> Serial{0};
    asyncCollection<ValueLabelItem> SampleRates;
    asyncProperty<std::int32_t> maxRxRFGain{maxHfGain};
    asyncProperty<std::int32_t> minRxRFGain{minHfGain};
    asyncProperty<std::int32_t> rxGain{0};
    asyncProperty<double> adcPeak{0.0};

    // Library thread: one transfer into receiver 0.
    void Process(const airspyhf_transfer_t& transfer);

    // Strand.
    bool streaming() const noexcept { return dev_ != nullptr; }
    bool running() const noexcept { return running_.load(); }
    std::int32_t band() const noexcept { return band_; }
    // Any thread: the factor samples are multiplied by.
    float sampleScale() const noexcept { return scale_.load(std::memory_order_relaxed); }

private:
    static int onTransfer(airspyhf_transfer_t* transfer);
    void probe();
    void applyGain();
    void applyRate();
    void applyBandAndFrequency();
    bool startStream();
    void closeStream();
    void checkStream();
    std::uint32_t hwFrequency() const;

    const AirspyHfApi& api_;
    airspyhf_device_t* dev_ = nullptr;
    std::atomic<bool> running_{false};
    std::atomic<float> scale_{1.0f};
    peakWindow window_;
    std::int32_t band_ = noHfBand;
    // The rates the last probe listed, and the rate the device was last given.
    std::vector<std::int32_t> listedRates_;
    std::int32_t appliedRate_ = firstReceiverRate;
    std::shared_ptr<streamWatch> watch_;
    bool endLogged_ = false;
};

} // namespace vc
