#include "radios/airspy/airspy_radio.h"

#include <algorithm>
#include <cmath>

#include "frame/runtime/engine_log.h"

namespace vc {

AirspyRadio::AirspyRadio(std::shared_ptr<syncTask> strand, const AirspyApi& api)
    : airspyFamilyRadio(std::move(strand), api)
{
    BiasT.onSet([this] {
        if (dev_ != nullptr) api_.set_rf_bias(dev_, BiasT.get() ? 1 : 0);
    });
}

AirspyRadio::~AirspyRadio()
{
    // The library's thread calls Process on this object: it must be gone
    // before any member is.
    shutdown();
}

void AirspyRadio::applyGain()
{
    // libairspy takes the step as a byte: -1 would be 255, its top gain.
    const std::int32_t g = std::clamp(rxGain.get(), minGain, maxGain);
    if (dev_ != nullptr) api_.set_linearity_gain(dev_, static_cast<uint8_t>(g));
    scale_.store(static_cast<float>(10.0 / std::pow(10.0, 4.0 * g / 20.0) * rxLevelCalibration.get()),
                 std::memory_order_relaxed);
}

void AirspyRadio::prepareStream() { applyGain(); }

void AirspyRadio::streamStarted()
{
    api_.set_freq(dev_, hwFrequency());
    api_.set_rf_bias(dev_, BiasT.get() ? 1 : 0);
}

void AirspyRadio::tune()
{
    if (dev_ != nullptr && running_.load()) api_.set_freq(dev_, hwFrequency());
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
    deliverPairs(static_cast<const float*>(transfer.samples), transfer.sample_count);
}

} // namespace vc
