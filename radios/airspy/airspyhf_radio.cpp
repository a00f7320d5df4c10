/*
 * Turns tunes and gain changes into libairspyhf calls on the open device and passes its sample
 * transfers to the shared delivery. The start steps and later tunes meet in applyBandAndFrequency,
 * which keeps the last band in band_ to avoid rewriting an unchanged front end.
 */
#include "radios/airspy/airspyhf_radio.h"

#include <cmath>

namespace vc {

static_assert(sizeof(airspyhf_complex_float_t) == 2 * sizeof(float), "the library's pairs are two plain floats");

AirspyHFRadio::AirspyHFRadio(std::shared_ptr<syncTask> strand, const AirspyHfApi& api)
    : airspyFamilyRadio(std::move(strand), api)
{
}

AirspyHFRadio::~AirspyHFRadio()
{
    // The library's thread calls Process on this object: it must be gone
    // before any member is.
    shutdown();
}

void AirspyHFRadio::applyGain()
{
    // With no device open nothing is sent or stored; prepareStream applies the gain at a start.
    if (dev_ == nullptr) return;
    if (hfBand(hwFrequency()) != 0) {
        scale_.store(static_cast<float>(rxLevelCalibration.get()), std::memory_order_relaxed);
        return;
    }
    const hfGain g = hfGainFor(rxGain.get());
    api_.set_hf_lna(dev_, g.lna ? 1 : 0);
    api_.set_hf_att(dev_, g.steps);
    // The divisor undoes the front end's gain: with calibration 1, rxGain 6 stores 10 / 1.995 =
    // 5.01 and rxGain -12 stores 10 / 0.251 = 39.8.
    scale_.store(static_cast<float>(10.0 / std::pow(10.0, g.dB / 20.0) * rxLevelCalibration.get()),
                 std::memory_order_relaxed);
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

void AirspyHFRadio::prepareStream()
{
    api_.set_hf_agc(dev_, 0);
    applyGain();
}

void AirspyHFRadio::streamStarted()
{
    // No real band equals noHfBand, so the call below sends the full front end setup even if the
    // frequency has not moved since the last run.
    band_ = noHfBand;
    applyBandAndFrequency();
}

void AirspyHFRadio::tune()
{
    if (dev_ != nullptr && running_.load()) applyBandAndFrequency();
}

void AirspyHFRadio::Process(const airspyhf_transfer_t& transfer)
{
    if (transfer.samples == nullptr || transfer.sample_count <= 0) return;
    deliverPairs(reinterpret_cast<const float*>(transfer.samples), transfer.sample_count);
}

} // namespace vc
