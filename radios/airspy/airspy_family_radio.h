#pragma once
// The lifecycle the Airspy and Airspy HF+ radios share: the probe of `Serial`,
// the rate check, the streaming handle, start and stop, the stream check and
// the library's callback. The two libraries have the same shape with other
// names; `Library` says which (see AirspyLibrary and AirspyHfLibrary in the
// radios' headers): its table (Api), device, transfer, the start and stop calls
// and the word that opens its log lines.
//
// Setting `Serial` probes the device once with a handle of its own: its rates
// are appended to SampleRates and the first becomes SampleRate. Radio_start
// opens the device for streaming; the library then calls back on its own thread
// and Process scales the pairs into receiver 0. Radio_stop closes it.
//
// A radio derived from it supplies the gain, what is sent to the device before
// and after the stream starts, and Process. Its destructor calls shutdown()
// first: the library's thread runs Process on the whole object, so it must stop
// before any member of the derived radio is gone.
//
// Threads. Sets, hooks, the probe, start, stop, tune and the stream check run on
// the radio's strand, which alone holds the streaming handle. The library's
// thread runs Process: it reads SampleRate and the sample scale (atomics) and
// publishes adcPeak; the level window is its own. stop and the destructor stop
// the library's thread before they return, so no transfer outlives them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "core/radio/radio.h"
#include "core/radio/rate_label.h"
#include "frame/objects/async_collection.h"
#include "frame/objects/async_property.h"
#include "frame/runtime/engine_log.h"
#include "frame/runtime/value_label_item.h"
#include "radios/airspy/caller_reference.h"
#include "radios/airspy/device_frequency.h"
#include "radios/airspy/float_pair_converter.h"
#include "radios/airspy/listed_rates.h"
#include "radios/airspy/peak_window.h"
#include "radios/airspy/stream_watch.h"

namespace vc {

template <class Library>
class airspyFamilyRadio : public Radio {
public:
    using Api = typename Library::Api;
    using Device = typename Library::Device;
    using Transfer = typename Library::Transfer;

    static constexpr std::int64_t firstReceiverFrequency = 99000000;
    static constexpr std::int32_t firstReceiverRate = 768000;

    void startRadio() override;
    void stopRadio() override;

    asyncProperty<std::uint64_t> Serial{0};
    asyncCollection<ValueLabelItem> SampleRates;
    asyncProperty<std::int32_t> maxRxRFGain{Library::maxGain};
    asyncProperty<std::int32_t> minRxRFGain{Library::minGain};
    asyncProperty<std::int32_t> rxGain{0};
    asyncProperty<double> adcPeak{0.0};

    // Library thread: one transfer into receiver 0.
    virtual void Process(const Transfer& transfer) = 0;

    // Strand.
    bool streaming() const noexcept { return dev_ != nullptr; }
    bool running() const noexcept { return running_.load(); }
    // Any thread: the factor samples are multiplied by.
    float sampleScale() const noexcept { return scale_.load(std::memory_order_relaxed); }

protected:
    airspyFamilyRadio(std::shared_ptr<syncTask> strand, const Api& api);
    ~airspyFamilyRadio() override { shutdown(); }

    // Stops the library's thread and closes the streaming handle.
    void shutdown();
    std::uint32_t hwFrequency() const;
    // Library thread: `count` float IQ pairs into receiver 0 and the level window.
    void deliverPairs(const float* pairs, std::int32_t count);

    const Api& api_;
    Device* dev_ = nullptr;
    std::atomic<bool> running_{false};
    std::atomic<float> scale_{1.0f};

private:
    virtual void applyGain() = 0;
    // The device is open and not yet streaming; then, it streams.
    virtual void prepareStream() = 0;
    virtual void streamStarted() = 0;

    static int onTransfer(Transfer* transfer);
    void probe();
    void applyRate();
    bool startStream();
    void closeStream();
    void checkStream();

    peakWindow window_;
    // The rates the last probe listed, and the rate the device was last given.
    std::vector<std::int32_t> listedRates_;
    std::int32_t appliedRate_ = firstReceiverRate;
    std::shared_ptr<streamWatch> watch_;
    bool endLogged_ = false;
};

template <class Library>
airspyFamilyRadio<Library>::airspyFamilyRadio(std::shared_ptr<syncTask> strand, const Api& api)
    : Radio(std::move(strand)), api_(api)
{
    if (hwReceiver* r = receivers.append(firstReceiverFrequency)) {
        r->sampleRate = firstReceiverRate;
        r->adc = 0;
    }
    Serial.onSet([this] { probe(); });
    rxGain.onSet([this] { applyGain(); });
    SampleRate.onSet([this] { applyRate(); });
    rxLevelCalibration.onSet([this] { applyGain(); });
    frequencyCalibration.onSet([this] { tune(); });
}

template <class Library>
void airspyFamilyRadio<Library>::shutdown()
{
    if (watch_) watch_->stop();
    closeStream();
}

template <class Library>
std::uint32_t airspyFamilyRadio<Library>::hwFrequency() const
{
    const hwReceiver* r = receivers.find(0);
    return deviceFrequency(r != nullptr ? r->frequency.load() : 0, frequencyCalibration.get());
}

template <class Library>
void airspyFamilyRadio<Library>::probe()
{
    const std::uint64_t serial = Serial.get();
    if (serial == 0) return;
    // The probe's own handle: a streaming device is never touched by it.
    Device* dev = nullptr;
    const int opened = api_.open_sn(&dev, serial);
    if (opened != 0 || dev == nullptr) {
        engineLog().error("{} setup open failed {}", Library::word, opened);
        return;
    }
    const std::vector<std::int32_t> rates = listedRates(api_.get_samplerates, dev);
    api_.close(dev);
    for (std::int32_t rate : rates)
        SampleRates.add(std::make_shared<ValueLabelItem>(strand(), rate, formatRateLabel(rate)));
    if (rates.empty()) {
        SampleRate.set(SampleRate.get(), true);
        return;
    }
    listedRates_ = rates;
    SampleRate.set(rates.front(), true);
}

template <class Library>
void airspyFamilyRadio<Library>::applyRate()
{
    const std::int32_t rate = SampleRate.get();
    if (rate == appliedRate_) return;
    // A rate the device does not list (libairspy quietly maps it to another)
    // would label the blocks with a rate they do not have.
    const bool listed = std::find(listedRates_.begin(), listedRates_.end(), rate) != listedRates_.end();
    if (rate <= 0 || (!listedRates_.empty() && !listed)) {
        engineLog().error("{} samplerate {} not offered by the device", Library::word, rate);
        SampleRate.set(appliedRate_, true);
        return;
    }
    appliedRate_ = rate;
    receivers[0].sampleRate = rate;
    if (dev_ == nullptr) return;
    Library::stop(api_, dev_);
    api_.set_samplerate(dev_, static_cast<uint32_t>(rate));
    const int started = Library::start(api_, dev_, &airspyFamilyRadio::onTransfer, this);
    if (started != 0) {
        engineLog().error("{} restart failed {}", Library::word, started);
        closeStream();
    }
}

template <class Library>
bool airspyFamilyRadio<Library>::startStream()
{
    Device* dev = nullptr;
    const int opened = api_.open_sn(&dev, Serial.get());
    if (opened != 0 || dev == nullptr) {
        engineLog().error("{} start open failed {}", Library::word, opened);
        return false;
    }
    dev_ = dev;
    prepareStream();
    api_.set_samplerate(dev_, static_cast<uint32_t>(receivers[0].sampleRate.load()));
    const int started = Library::start(api_, dev_, &airspyFamilyRadio::onTransfer, this);
    if (started != 0) {
        closeStream();
        engineLog().error(Library::startFailedLine, started);
        return false;
    }
    streamStarted();
    engineLog().info("{} started", Library::word);
    return true;
}

template <class Library>
void airspyFamilyRadio<Library>::closeStream()
{
    if (dev_ == nullptr) return;
    Library::stop(api_, dev_);
    api_.close(dev_);
    dev_ = nullptr;
    if (Library::logsStop) engineLog().info("{} stopped", Library::word);
}

template <class Library>
void airspyFamilyRadio<Library>::startRadio()
{
    // A start whose open failed stays as it is until a stop.
    if (running_.load()) return;
    if (vtrxs().empty()) addVtrx(firstReceiverFrequency, 0, 0);
    if (dev_ == nullptr && startStream()) {
        endLogged_ = false;
        const std::weak_ptr<airspyFamilyRadio> self =
            std::static_pointer_cast<airspyFamilyRadio>(shared_from_this());
        watch_ = streamWatch::start(
            weak_from_this(),
            [self] {
                if (const auto r = self.lock()) r->checkStream();
            },
            std::chrono::seconds(1));
    }
    running_ = true;
}

template <class Library>
void airspyFamilyRadio<Library>::stopRadio()
{
    if (watch_) watch_->stop();
    watch_.reset();
    closeStream();
    running_ = false;
}

template <class Library>
void airspyFamilyRadio<Library>::checkStream()
{
    if (!running_.load() || dev_ == nullptr || endLogged_) return;
    if (api_.is_streaming(dev_) != 0) return;
    endLogged_ = true;
    engineLog().error("{} stream ended", Library::word);
}

template <class Library>
int airspyFamilyRadio<Library>::onTransfer(Transfer* transfer)
{
    if (transfer == nullptr || transfer->ctx == nullptr) return 0;
    auto* radio = static_cast<airspyFamilyRadio*>(transfer->ctx);
    // Nothing thrown may cross the library's C frames.
    try {
        withCallerReference(*radio, [&] { radio->Process(*transfer); });
    } catch (const std::exception& e) {
        engineLog().error("{} transfer {}", Library::word, e.what());
    } catch (...) {
        engineLog().error("{} transfer ??", Library::word);
    }
    return 0;
}

template <class Library>
void airspyFamilyRadio<Library>::deliverPairs(const float* pairs, std::int32_t count)
{
    floatPairFiller filler(pairs, sampleScale());
    fillRxBuffer([&filler](complexf* out, std::int32_t n) { filler(out, n); }, count, 0);
    if (const auto closed = window_.add(filler.peak(), count, SampleRate.get()))
        adcPeak.set(static_cast<double>(*closed), true);
}

} // namespace vc
