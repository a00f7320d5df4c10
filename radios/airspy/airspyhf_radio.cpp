#include "radios/airspy/airspyhf_radio.h"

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

static_assert(sizeof(airspyhf_complex_float_t) == 2 * sizeof(float), "the library's pairs are two plain floats");

AirspyHFRadio::AirspyHFRadio(std::shared_ptr<syncTask> strand, const AirspyHfApi& api)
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

AirspyHFRadio::~AirspyHFRadio()
{
    // The library's thread calls Process on this object: it must be gone
    // before any member is.
    if (watch_) watch_->stop();
    closeStream();
}

std::uint32_t AirspyHFRadio::hwFrequency() const
{
    const hwReceiver* r = receivers.find(0);
    return deviceFrequency(r != nullptr ? r->frequency.load() : 0, frequencyCalibration.get());
}

void AirspyHFRadio::probe()
{
    const std::uint64_t serial = Serial.get();
    if (serial == 0) return;
    // The probe's own handle: a streaming device is never touched by it.
    airspyhf_device_t* dev = nullptr;
    const int opened = api_.open_sn(&dev, serial);
    if (opened != 0 || dev == nullptr) {
        engineLog().error("airspyhf setup open failed {}", opened);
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

void AirspyHFRadio::applyGain()
{
    if (dev_ == nullptr) return;
    if (hfBand(hwFrequency()) != 0) {
        scale_.store(static_cast<float>(rxLevelCalibration.get()), std::memory_order_relaxed);
        return;
    }
    const hfGain g = hfGainFor(rxGain.get());
    api_.set_hf_lna(dev_, g.lna ? 1 : 0);
    api_.set_hf_att(dev_, g.steps);
    scale_.store(static_cast<float>(10.0 / std::pow(10.0, g.dB / 20.0) * rxLevelCalibration.get()),
                 std::memory_order_relaxed);
}

void AirspyHFRadio::applyRate()
{
    const std::int32_t rate = SampleRate.get();
    if (rate == appliedRate_) return;
    // A rate the device does not list would label the blocks with a rate they
    // do not have.
    const bool listed = std::find(listedRates_.begin(), listedRates_.end(), rate) != listedRates_.end();
    if (rate <= 0 || (!listedRates_.empty() && !listed)) {
        engineLog().error("airspyhf samplerate {} not offered by the device", rate);
        SampleRate.set(appliedRate_, true);
        return;
    }
    appliedRate_ = rate;
    receivers[0].sampleRate = rate;
    if (dev_ == nullptr) return;
    api_.stop(dev_);
    api_.set_samplerate(dev_, static_cast<uint32_t>(rate));
    const int started = api_.start(dev_, &AirspyHFRadio::onTransfer, this);
    if (started != 0) {
        engineLog().error("airspyhf restart failed {}", started);
        closeStream();
    }
}

void AirspyHFRadio::applyBandAndFrequency()
{
    const std::uint32_t f = hwFrequency();
    const std::int32_t band = hfBand(f);
    if (band != band_) {
        band_ = band;
        if (band == 0) {
            api_.set_hf_agc(dev_, 0);
        } else {
            api_.set_hf_agc(dev_, 1);
            api_.set_hf_lna(dev_, 0);
            api_.set_hf_att(dev_, 0);
        }
        // The level scale belongs to the band as much as the front end does.
        applyGain();
    }
    api_.set_freq(dev_, f);
    receivers[0].offset = 0;
}

bool AirspyHFRadio::startStream()
{
    airspyhf_device_t* dev = nullptr;
    const int opened = api_.open_sn(&dev, Serial.get());
    if (opened != 0 || dev == nullptr) {
        engineLog().error("airspyhf start open failed {}", opened);
        return false;
    }
    dev_ = dev;
    api_.set_hf_agc(dev_, 0);
    applyGain();
    api_.set_samplerate(dev_, static_cast<uint32_t>(receivers[0].sampleRate.load()));
    const int started = api_.start(dev_, &AirspyHFRadio::onTransfer, this);
    if (started != 0) {
        closeStream();
        engineLog().error("airspyhf start failed {}", started);
        return false;
    }
    band_ = noHfBand;
    applyBandAndFrequency();
    engineLog().info("airspyhf started");
    return true;
}

void AirspyHFRadio::closeStream()
{
    if (dev_ == nullptr) return;
    api_.stop(dev_);
    api_.close(dev_);
    dev_ = nullptr;
    engineLog().info("airspyhf stopped");
}

void AirspyHFRadio::startRadio()
{
    // A start whose open failed stays as it is until a stop.
    if (running_.load()) return;
    if (vtrxs().empty()) addVtrx(firstReceiverFrequency, 0, 0);
    if (dev_ == nullptr && startStream()) {
        endLogged_ = false;
        const std::weak_ptr<AirspyHFRadio> self = std::static_pointer_cast<AirspyHFRadio>(shared_from_this());
        watch_ = streamWatch::start(
            weak_from_this(),
            [self] {
                if (const auto r = self.lock()) r->checkStream();
            },
            std::chrono::seconds(1));
    }
    running_ = true;
}

void AirspyHFRadio::stopRadio()
{
    if (watch_) watch_->stop();
    watch_.reset();
    closeStream();
    running_ = false;
}

void AirspyHFRadio::tune()
{
    if (dev_ != nullptr && running_.load()) applyBandAndFrequency();
}

void AirspyHFRadio::checkStream()
{
    if (!running_.load() || dev_ == nullptr || endLogged_) return;
    if (api_.is_streaming(dev_) != 0) return;
    endLogged_ = true;
    engineLog().error("airspyhf stream ended");
}

int AirspyHFRadio::onTransfer(airspyhf_transfer_t* transfer)
{
    if (transfer == nullptr || transfer->ctx == nullptr) return 0;
    auto* radio = static_cast<AirspyHFRadio*>(transfer->ctx);
    // Nothing thrown may cross the library's C frames.
    try {
        withCallerReference(*radio, [&] { radio->Process(*transfer); });
    } catch (const std::exception& e) {
        engineLog().error("airspyhf transfer {}", e.what());
    } catch (...) {
        engineLog().error("airspyhf transfer ??");
    }
    return 0;
}

void AirspyHFRadio::Process(const airspyhf_transfer_t& transfer)
{
    if (transfer.samples == nullptr || transfer.sample_count <= 0) return;
    floatPairFiller filler(reinterpret_cast<const float*>(transfer.samples), sampleScale());
    fillRxBuffer([&filler](complexf* out, std::int32_t n) { filler(out, n); }, transfer.sample_count, 0);
    if (const auto closed = window_.add(filler.peak(), transfer.sample_count, SampleRate.get()))
        adcPeak.set(static_cast<double>(*closed), true);
}

} // namespace vc
