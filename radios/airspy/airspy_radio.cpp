#include "radios/airspy/airspy_radio.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "core/radio/rate_label.h"
#include "frame/runtime/engine_log.h"
#include "radios/airspy/caller_reference.h"
#include "radios/airspy/device_frequency.h"
#include "radios/airspy/float_pair_converter.h"
#include "radios/airspy/listed_rates.h"
#include "radios/airspy/stream_watch.h"

namespace vc {

AirspyRadio::AirspyRadio(std::shared_ptr<syncTask> strand, const AirspyApi& api) : Radio(std::move(strand)), api_(api)
{
    if (hwReceiver* r = receivers.append(firstReceiverFrequency)) {
        r->sampleRate = firstReceiverRate;
        r->adc = 0;
    }
    Serial.onSet([this] { probe(); });
    rxGain.onSet([this] { applyGain(); });
    BiasT.onSet([this] {
        if (dev_ != nullptr) api_.set_rf_bias(dev_, BiasT.get() ? 1 : 0);
    });
    SampleRate.onSet([this] { applyRate(); });
    rxLevelCalibration.onSet([this] { applyGain(); });
    frequencyCalibration.onSet([this] { tune(); });
}

AirspyRadio::~AirspyRadio()
{
    // The library's thread calls Process on this object: it must be gone
    // before any member is.
    if (watch_) watch_->stop();
    closeStream();
}

std::uint32_t AirspyRadio::hwFrequency() const
{
    const hwReceiver* r = receivers.find(0);
    return deviceFrequency(r != nullptr ? r->frequency.load() : 0, frequencyCalibration.get());
}

void AirspyRadio::probe()
{
    const std::uint64_t serial = Serial.get();
    if (serial == 0) return;
    // The probe's own handle: a streaming device is never touched by it.
    airspy_device* dev = nullptr;
    const int opened = api_.open_sn(&dev, serial);
    if (opened != 0 || dev == nullptr) {
        engineLog().error("airspy setup open failed {}", opened);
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

void AirspyRadio::applyGain()
{
    // libairspy takes the step as a byte: -1 would be 255, its top gain.
    const std::int32_t g = std::clamp(rxGain.get(), minGain, maxGain);
    if (dev_ != nullptr) api_.set_linearity_gain(dev_, static_cast<uint8_t>(g));
    scale_.store(static_cast<float>(10.0 / std::pow(10.0, 4.0 * g / 20.0) * rxLevelCalibration.get()),
                 std::memory_order_relaxed);
}

void AirspyRadio::applyRate()
{
    const std::int32_t rate = SampleRate.get();
    if (rate == appliedRate_) return;
    // libairspy quietly maps a rate it does not know to another one, so the
    // radio would label its blocks with a rate they do not have.
    const bool listed = std::find(listedRates_.begin(), listedRates_.end(), rate) != listedRates_.end();
    if (rate <= 0 || (!listedRates_.empty() && !listed)) {
        engineLog().error("airspy samplerate {} not offered by the device", rate);
        SampleRate.set(appliedRate_, true);
        return;
    }
    appliedRate_ = rate;
    receivers[0].sampleRate = rate;
    if (dev_ == nullptr) return;
    api_.stop_rx(dev_);
    api_.set_samplerate(dev_, static_cast<uint32_t>(rate));
    const int started = api_.start_rx(dev_, &AirspyRadio::onTransfer, this);
    if (started != 0) {
        engineLog().error("airspy restart failed {}", started);
        closeStream();
    }
}

bool AirspyRadio::startStream()
{
    airspy_device* dev = nullptr;
    const int opened = api_.open_sn(&dev, Serial.get());
    if (opened != 0 || dev == nullptr) {
        engineLog().error("airspy start open failed {}", opened);
        return false;
    }
    dev_ = dev;
    applyGain();
    api_.set_samplerate(dev_, static_cast<uint32_t>(receivers[0].sampleRate.load()));
    const int started = api_.start_rx(dev_, &AirspyRadio::onTransfer, this);
    if (started != 0) {
        closeStream();
        engineLog().error("airspy start open failed {}", started);
        return false;
    }
    api_.set_freq(dev_, hwFrequency());
    api_.set_rf_bias(dev_, BiasT.get() ? 1 : 0);
    engineLog().info("airspy started");
    return true;
}

void AirspyRadio::closeStream()
{
    if (dev_ == nullptr) return;
    api_.stop_rx(dev_);
    api_.close(dev_);
    dev_ = nullptr;
}

void AirspyRadio::startRadio()
{
    // A start whose open failed stays as it is until a stop.
    if (running_.load()) return;
    if (vtrxs().empty()) addVtrx(firstReceiverFrequency, 0, 0);
    if (dev_ == nullptr && startStream()) {
        endLogged_ = false;
        const std::weak_ptr<AirspyRadio> self = std::static_pointer_cast<AirspyRadio>(shared_from_this());
        watch_ = streamWatch::start(
            weak_from_this(),
            [self] {
                if (const auto r = self.lock()) r->checkStream();
            },
            std::chrono::seconds(1));
    }
    running_ = true;
}

void AirspyRadio::stopRadio()
{
    if (watch_) watch_->stop();
    watch_.reset();
    closeStream();
    running_ = false;
}

void AirspyRadio::tune()
{
    if (dev_ != nullptr && running_.load()) api_.set_freq(dev_, hwFrequency());
}

void AirspyRadio::checkStream()
{
    if (!running_.load() || dev_ == nullptr || endLogged_) return;
    if (api_.is_streaming(dev_) != 0) return;
    endLogged_ = true;
    engineLog().error("airspy stream ended");
}

int AirspyRadio::onTransfer(airspy_transfer* transfer)
{
    if (transfer == nullptr || transfer->ctx == nullptr) return 0;
    auto* radio = static_cast<AirspyRadio*>(transfer->ctx);
    // Nothing thrown may cross the library's C frames.
    try {
        withCallerReference(*radio, [&] { radio->Process(*transfer); });
    } catch (const std::exception& e) {
        engineLog().error("airspy transfer {}", e.what());
    } catch (...) {
        engineLog().error("airspy transfer ??");
    }
    return 0;
}

void AirspyRadio::Process(const airspy_transfer& transfer)
{
    if (transfer.samples == nullptr || transfer.sample_count <= 0) return;
    // The radio never changes the library's default type, float IQ pairs.
    if (transfer.sample_type != AIRSPY_SAMPLE_FLOAT32_IQ) {
        if (!typeLogged_.exchange(true))
            engineLog().error("airspy transfer of sample type {} dropped", static_cast<int>(transfer.sample_type));
        return;
    }
    floatPairFiller filler(static_cast<const float*>(transfer.samples), sampleScale());
    fillRxBuffer([&filler](complexf* out, std::int32_t n) { filler(out, n); }, transfer.sample_count, 0);
    if (const auto closed = window_.add(filler.peak(), transfer.sample_count, SampleRate.get()))
        adcPeak.set(static_cast<double>(*closed), true);
}

} // namespace vc
