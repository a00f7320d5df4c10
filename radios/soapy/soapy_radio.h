#pragma once
// A receive-only radio for any device SoapySDR opens. Setting `driver` and
// `label` connects once: a probe device is opened to learn the rates, gains,
// antennas and settings, which the radio publishes, and closed again.
// Radio_start runs the comms thread, which opens the device for streaming and
// feeds receiver 0 through Radio::fillRxBuffer; Radio_stop ends and joins it.
//
// Threads. Sets, hooks, ChangeSetting, connect, start and stop run on the
// radio's strand. The comms thread reads the properties and takes the changes
// the strand requested through counters (each bump follows the store of its
// value) and through the queue of changed settings; it writes rxGain and
// adcPeak. The settings table and that queue sit behind one lock.
//
// Library: the process-wide SoapySDR table, loaded by a SoapyController's
// Discover; until then connecting does nothing.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/radio/radio.h"
#include "frame/objects/async_collection.h"
#include "frame/objects/async_event.h"
#include "frame/objects/async_property.h"
#include "frame/objects/callback_slot.h"
#include "frame/runtime/value_label_item.h"
#include "radios/soapy/soapy_sdr_api.h"

namespace vc {

class SoapyRadio : public Radio {
public:
    static constexpr std::int64_t firstReceiverFrequency = 99000000;
    static constexpr std::int32_t firstReceiverRate = 1536000;
    // Reads wait at most this long, so a stop or a request is honoured within one read.
    static constexpr long readTimeoutUs = 100000;

    explicit SoapyRadio(std::shared_ptr<syncTask> strand) : SoapyRadio(std::move(strand), SoapySdrApi::instance()) {}
    // Over a table of the caller's, which must outlive the radio.
    SoapyRadio(std::shared_ptr<syncTask> strand, SoapySdrApi& api);
    ~SoapyRadio() override;

    void tune() override;
    void startRadio() override;
    void stopRadio() override;

    CallbackSlot<textRecordCallback> antennaAdded;
    CallbackSlot<signalCallback> samplerateAdded;
    asyncEvent<std::string> settingAdded;
    asyncCollection<ValueLabelItem> SampleRates;
    asyncProperty<std::string> label{std::string()};
    asyncProperty<std::string> driver{std::string()};
    asyncProperty<std::string> antenna{std::string()};
    asyncProperty<std::int32_t> maxRxRFGain{0};
    asyncProperty<std::int32_t> minRxRFGain{0};
    asyncProperty<std::int32_t> rxGain{0};
    asyncProperty<std::int32_t> maxRxIFGain{0};
    asyncProperty<std::int32_t> minRxIFGain{0};
    asyncProperty<std::int32_t> rxIFGain{0};
    asyncProperty<bool> agc{true};
    asyncProperty<bool> swapIQ{false};
    asyncProperty<double> adcPeak{0.0};
    asyncProperty<std::string> SoapyArgs{std::string()};

    // "SoapyRadio.ChangeSetting()": entry `index` of the device's settings takes
    // `value`; the comms thread writes every change, in order.
    void ChangeSetting(std::int32_t index, std::string value);
    // "SoapyRadio.Distroy()": kept for the interface; does nothing.
    void Distroy() {}

    // Strand (or a stopped radio).
    bool connected() const noexcept { return connected_; }
    bool running() const noexcept { return running_.load(); }
    // Device settings as (key, value), in the device's order.
    std::vector<std::pair<std::string, std::string>> settings() const;

private:
    struct counter {
        std::atomic<std::uint32_t> requested{0};
        std::uint32_t seen = 0; // comms thread
        void bump() noexcept { requested.fetch_add(1, std::memory_order_release); }
        bool take() noexcept
        {
            const std::uint32_t r = requested.load(std::memory_order_acquire);
            if (r == seen) return false;
            seen = r;
            return true;
        }
    };
    struct commsState;

    void connect();
    SoapySDRDevice* makeDevice();
    void initialConnect(SoapySDRDevice* dev);
    void offerRate(std::int32_t rate);
    void sendAntenna(const std::string& name);
    bool hasRadioEntries();

    void commsLoop();
    bool setUp(commsState& s);
    void pass(commsState& s);
    void tearDown(commsState& s);
    void applyGain(commsState& s);
    float sampleScale(const commsState& s) const;
    double hwFrequency() const;

    SoapySdrApi& api_;
    bool initialised_ = false;
    bool connected_ = false;
    bool missingLogged_ = false;
    std::atomic<bool> running_{false};
    std::thread thread_;

    counter retune_, gain_, antennaChange_, rate_, levelCalibration_;
    std::atomic<bool> hasGainMode_{false};
    // The device's own gain is rxGain + this, in dB.
    std::atomic<double> gainOffset_{0.0};

    mutable std::mutex settingsLock_;
    std::vector<std::string> settingRecords_;
    std::vector<std::pair<std::string, std::string>> settings_;
    // Changes not yet written, as (key, value), oldest first.
    std::vector<std::pair<std::string, std::string>> pendingSettings_;
};

} // namespace vc
