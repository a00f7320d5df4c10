#pragma once
// A receive-only radio for an Airspy (libairspy). Setting `Serial` probes the
// device once with a handle of its own: its rates are appended to SampleRates
// and the first becomes SampleRate. Radio_start opens the device for streaming;
// the library then calls back on its own thread with 32-bit float IQ pairs,
// which Process scales into receiver 0. Radio_stop closes it.
//
// Threads. Sets, hooks, the probe, start, stop, tune and the stream check run on
// the radio's strand, which alone holds the streaming handle. The library's
// thread runs Process: it reads SampleRate and the sample scale (atomics) and
// publishes adcPeak; the level window is its own. stop and the destructor stop
// the library's thread before they return, so no transfer outlives them.
//
// Library: the table it is given (the linked libairspy by default).
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/radio/radio.h"
#include "frame/objects/async_collection.h"
#include "frame/objects/async_property.h"
#include "frame/runtime/value_label_item.h"
#include "radios/airspy/airspy_api.h"
#include "radios/airspy/peak_window.h"

namespace vc {

class streamWatch;

class AirspyRadio : public Radio {
public:
    static constexpr std::int64_t firstReceiverFrequency = 99000000;
    static constexpr std::int32_t firstReceiverRate = 768000;
    // Linearity gain steps; each counts as 4 dB on the level scale.
    static constexpr std::int32_t minGain = 0;
    static constexpr std::int32_t maxGain = 21;

    explicit AirspyRadio(std::shared_ptr<syncTask> strand) : AirspyRadio(std::move(strand), AirspyApi::instance()) {}
    // Over a table of the caller's, which must outlive the radio.
    AirspyRadio(std::shared_ptr<syncTask> strand, const AirspyApi& api);
    ~AirspyRadio() override;

    void tune() override;
    void startRadio() override;
    void stopRadio() override;

    asyncProperty<std::uint64_t> Serial{0};
    asyncCollection<ValueLabelItem> SampleRates;
    asyncProperty<std::int32_t> maxRxRFGain{maxGain};
    asyncProperty<std::int32_t> minRxRFGain{minGain};
    asyncProperty<std::int32_t> rxGain{0};
    asyncProperty<bool> BiasT{false};
    asyncProperty<double> adcPeak{0.0};

    // Library thread: one transfer into receiver 0.
    void Process(const airspy_transfer& transfer);

    // Strand.
    bool streaming() const noexcept { return dev_ != nullptr; }
    bool running() const noexcept { return running_.load(); }
    // Any thread: the factor samples are multiplied by.
    float sampleScale() const noexcept { return scale_.load(std::memory_order_relaxed); }

private:
    static int onTransfer(airspy_transfer* transfer);
    void probe();
    void applyGain();
    void applyRate();
    bool startStream();
    void closeStream();
    void checkStream();
    std::uint32_t hwFrequency() const;

    const AirspyApi& api_;
    airspy_device* dev_ = nullptr;
    std::atomic<bool> running_{false};
    std::atomic<float> scale_{1.0f};
    peakWindow window_;
    std::atomic<bool> typeLogged_{false};
    // The rates the last probe listed, and the rate the device was last given.
    std::vector<std::int32_t> listedRates_;
    std::int32_t appliedRate_ = firstReceiverRate;
    std::shared_ptr<streamWatch> watch_;
    bool endLogged_ = false;
};

} // namespace vc
