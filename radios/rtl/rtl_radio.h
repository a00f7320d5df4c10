#pragma once
// A receive-only radio over one RTL-SDR dongle, reached through the run-time
// librtlsdr table. Setting `Serial` probes the dongle for its tuner's gain
// steps (under a handle of the probe's own, so a running dongle is left alone)
// and publishes minRxRFGain / maxRxRFGain. Radio_start opens the dongle and runs
// the read thread, whose library callback converts the unsigned 8-bit pairs and
// feeds receiver 0 through Radio::fillRxBuffer; Radio_stop cancels the read,
// joins the thread and closes the dongle. For an R820T tuner the radio repeats
// the tuner driver's PLL computation and hands the residual between the wanted
// and the real centre to receiver 0 as its offset.
//
// Threads. Sets, hooks, the probe, start, stop and tune run on the radio's
// strand; the handle and the gain table belong to it. The read thread runs
// Process: it reads the sample scale (atomic, written by the gain setting) and
// SampleRate, and writes adcPeak.
//
// Lifetime: destroying a running radio first stops it as Radio_stop does.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/radio/radio.h"
#include "frame/objects/async_collection.h"
#include "frame/objects/async_property.h"
#include "frame/runtime/value_label_item.h"
#include "radios/rtl/rtl_gain_table.h"
#include "radios/rtl/rtlsdr_api.h"

namespace vc {

class RTLRadio : public Radio {
public:
    static constexpr std::int64_t firstReceiverFrequency = 99000000;
    static constexpr std::int32_t firstReceiverRate = 3200000;
    static constexpr std::int32_t probeRate = 1536000;
    static constexpr std::uint32_t readBuffers = 32;
    static constexpr std::uint32_t readBufferBytes = 32768;
    // Level reports, one per this many seconds of samples.
    static constexpr float levelInterval = 0.2f;

    explicit RTLRadio(std::shared_ptr<syncTask> strand) : RTLRadio(std::move(strand), RtlSdrApi::instance()) {}
    // Over a table of the caller's, which must outlive the radio.
    RTLRadio(std::shared_ptr<syncTask> strand, RtlSdrApi& api);
    ~RTLRadio() override;

    void tune() override;
    void startRadio() override;
    void stopRadio() override;

    asyncProperty<std::string> Serial{std::string()};
    asyncCollection<ValueLabelItem> SampleRates;
    asyncProperty<std::int32_t> maxRxRFGain{6};
    asyncProperty<std::int32_t> minRxRFGain{-48};
    asyncProperty<std::int32_t> rxGain{0};
    asyncProperty<double> adcPeak{0.0};
    asyncCollection<ValueLabelItem> DirectSampleModes;
    asyncProperty<std::int32_t> DirectSample{0};
    asyncProperty<bool> BiasT{false};
    asyncProperty<bool> BalanceIQ{true};

    // The read callback's body: `bytes` holds count / 2 pairs of unsigned I, Q.
    // One thread at a time (the read thread, or a test while the radio is stopped).
    void Process(const unsigned char* bytes, std::uint32_t count);

    // Strand (or a stopped radio).
    bool open() const noexcept { return dev_ != nullptr; }
    const std::vector<rtlGainEntry>& gainTable() const noexcept { return gains_; }
    float sampleScale() const noexcept { return scale_.load(std::memory_order_relaxed); }

private:
    void probeGains();
    void applyGain();
    void applySampleRate();
    bool hasRadioEntries();
    bool openDongle(rtlsdr_dev_t** dev);
    // Receiver 0's frequency times frequencyCalibration, rounded and held to what
    // the library takes.
    std::uint32_t dongleFrequency() const;
    void readThread();
    void endRead();
    void closeDongle();

    RtlSdrApi& api_;
    rtlsdr_dev_t* dev_ = nullptr;
    std::vector<rtlGainEntry> gains_;
    std::uint32_t lastFrequency_ = 0;
    bool missingLogged_ = false;
    bool restoringRate_ = false;

    std::atomic<bool> running_{false};
    // Set by the destructor: the read thread posts nothing more.
    std::atomic<bool> closing_{false};
    std::atomic<float> scale_{1.0f / 128.0f};
    std::thread reader_;
    std::mutex readerLock_;
    std::condition_variable readerEnded_;
    bool readerDone_ = true;

    // Read thread.
    float peak_ = 1.0f;
    float elapsed_ = 0.0f;
};

} // namespace vc
