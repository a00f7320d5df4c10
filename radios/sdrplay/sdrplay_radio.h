#pragma once
// A receive-only radio over one SDRplay RSP (RSP1, RSP1A, RSP1B, RSP2, RSPduo,
// RSPdx, RSPdxR2) through an SDRplay API of its own. The front end sets
// SerialNo and Model (from the controller's descriptor) and SampleRate, then
// starts it: the start finds the device by serial, writes the parameters the
// properties ask for and has the API stream. Stream A feeds receiver 0; an
// RSPduo at 2,000,000 streams both tuners, B feeding receiver 1.
//
// Threads.
// - Radio's strand: sets, hooks, start, stop, receivers, the "Set Overload"
//   tasks and the release of a removed device.
// - Tuning strand (a private object's): every "dotune", one at a time, so a
//   frequency never waits behind the radio's other work.
// - The API's stream threads (one per tuner) fill the receivers and publish
//   the peaks; its event thread sets the scales and queues the overload tasks.
// The device parameters and the references to them sit behind one lock,
// taken by whatever writes a parameter or sends an update, and by the stop
// that clears the references. The sample count and the peaks have a lock of
// their own, so that the two tuners' threads never interleave their updates.
//
// Life: the destructor stops a running device before it closes the API.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/radio/radio.h"
#include "frame/objects/async_collection.h"
#include "frame/objects/async_property.h"
#include "frame/runtime/value_label_item.h"
#include "radios/sdrplay/sdrplay_api.h"
#include "radios/sdrplay/sdrplay_device_settings.h"

namespace vc {

class SDRPlayRadio : public Radio {
public:
    static constexpr std::int64_t firstReceiverFrequency = 99000000;
    static constexpr std::int32_t receiverRate = 2000000;
    static constexpr unsigned maxDevices = 16;
    // The frequency the tuner sits at until the first "dotune" sends one.
    static constexpr double parkingFrequency = 1000.0;
    // 601 ms in 100-ns ticks: how long the gate waits for the stream to report
    // a frequency change before it lets the next one go.
    static constexpr std::int64_t gateTimeoutTicks = 6010000;
    // Peaks are reported as a fraction of this many codes.
    static constexpr double peakFullScale = 16184.0;

    // A clock in 100-ns ticks.
    using clock = std::function<std::int64_t()>;

    explicit SDRPlayRadio(std::shared_ptr<syncTask> strand);
    ~SDRPlayRadio() override;

    void tune() override;
    void addReceiver(std::int64_t frequency) override;
    void startRadio() override;
    void stopRadio() override;

    asyncCollection<ValueLabelItem> SampleRates;
    asyncCollection<ValueLabelItem> Antennas;
    asyncProperty<std::string> SerialNo{std::string()};
    asyncProperty<std::string> Model{std::string()};
    asyncProperty<std::int32_t> Antenna{0};
    asyncProperty<std::int32_t> maxRxRFGain{0};
    asyncProperty<std::int32_t> minRxRFGain{0};
    asyncProperty<std::int32_t> rxGain{3};
    asyncProperty<std::int32_t> maxRxRFGain2{0};
    asyncProperty<std::int32_t> minRxRFGain2{0};
    asyncProperty<std::int32_t> rxGain2{3};
    asyncProperty<bool> BiasT{false};
    asyncProperty<bool> RFNotch{false};
    asyncProperty<bool> DABNotch{false};
    asyncProperty<bool> ClockOut{false};
    asyncProperty<bool> HasClockOut{false};
    asyncProperty<std::int32_t> maxRxIFGain{0};
    asyncProperty<std::int32_t> minRxIFGain{0};
    asyncProperty<std::int32_t> rxIFGain{0};
    asyncProperty<bool> adcOverload{false};
    asyncProperty<double> adcPeak{0.0};
    asyncProperty<bool> adcOverload2{false};
    asyncProperty<double> adcPeak2{0.0};

    // Body of "dotune" (tuning strand): sends receiver 0's (and on a dual
    // RSPduo receiver 1's) frequency when it changed and the gate is open.
    void dotune();

    // Tests and diagnostics.
    const SdrplayApi& api() const noexcept { return api_; }
    // Any thread: a device is selected and its parameters are known.
    bool deviceRunning() const noexcept;
    bool deviceSelected() const noexcept { return selected_.load() != nullptr; }
    bool gateOpen() const noexcept { return gate_.load(); }
    double scale(int tuner) const noexcept { return scale_[tuner & 1].load(); }
    // Before the radio starts: the clock "dotune" reads.
    void setClock(clock c) { clock_ = std::move(c); }
    // The tuning object's strand.
    const std::shared_ptr<syncTask>& tuningStrand() const noexcept;

private:
    static void streamCallbackA(short* xi, short* xq, sdrplay_api_StreamCbParamsT* params, unsigned int numSamples,
                                unsigned int reset, void* context);
    static void streamCallbackB(short* xi, short* xq, sdrplay_api_StreamCbParamsT* params, unsigned int numSamples,
                                unsigned int reset, void* context);
    static void eventCallbackThunk(sdrplay_api_EventT id, sdrplay_api_TunerSelectT tuner,
                                   sdrplay_api_EventParamsT* params, void* context);
    void streamed(const short* xi, const short* xq, const sdrplay_api_StreamCbParamsT* params, unsigned int n,
                  int tuner);
    void Callback(const short* xi, const short* xq, std::int32_t n, int tuner);
    void reportLevels();
    void eventCallback(sdrplay_api_EventT id, sdrplay_api_TunerSelectT tuner, const sdrplay_api_EventParamsT* params);
    void setOverload(int tuner, bool on);
    void releaseRemoved();

    void setupModel();
    void updateGain(bool apply);
    void updateGain2(bool apply);
    void updateSetting(sdrplayUpdates (*setting)(const std::string&, bool, const sdrplayTarget&), bool value,
                       bool apply, const char* errorFormat);
    void updateAntenna(bool apply);
    void updateSampleRate();
    void prepareParameters();
    bool findDevice();
    void release();
    // Under the device lock.
    bool runningLocked() const noexcept { return selected_.load() != nullptr && channelA_ != nullptr; }
    void sendLocked(const sdrplayUpdates& updates, const char* errorFormat);
    bool dualTunerLocked() const noexcept;
    std::int64_t now() const { return clock_(); }

    SdrplayApi api_;
    sdrplay_api_DeviceT devices_[maxDevices]{};
    sdrplay_api_CallbackFnsT callbacks_{};
    mutable std::mutex deviceLock_;
    std::atomic<sdrplay_api_DeviceT*> selected_{nullptr};
    sdrplay_api_DeviceParamsT* params_ = nullptr;
    sdrplay_api_RxChannelParamsT* channelA_ = nullptr;
    // Between an Init that succeeded and the stop: a "dotune" may send.
    bool tunable_ = false;
    double lastSent_[2] = {0.0, 0.0};
    std::int64_t lastUpdate_ = 0;
    std::atomic<bool> gate_{true};

    std::atomic<double> scale_[2] = {1.0 / 32768.0, 1.0 / 32768.0};
    std::mutex levelsLock_;
    std::int64_t sampleCount_ = 0;
    double runningPeak_[2] = {0.0, 0.0};

    clock clock_;
    std::shared_ptr<asyncObject> tuning_;
    std::int32_t acceptedRate_ = 0;
    bool restoringRate_ = false;
};

} // namespace vc
