/*
 * Works out receive block sizes and copies receiver records.
 */
#include "core/radio/hw_receiver.h"

#include <cmath>

namespace vc {

std::uint32_t rxBlockSize(std::int32_t sampleRate) noexcept
{
    if (sampleRate <= 48000) return hwReceiver::initialBlockSize;
    // At 192000 the ratio is 4, giving 512 * 4 = 2048 samples, or 93.75 blocks a second.
    const double ratio = std::ceil(sampleRate / 48000.0);
    return static_cast<std::uint32_t>(512.0 * std::pow(2.0, std::ceil(std::log2(ratio))));
}

// Atomics cannot be copied, so each is loaded by hand; a new field must be added here too.
hwReceiver::hwReceiver(const hwReceiver& other)
    : block(other.block), fill(other.fill), blocksCompleted(other.blocksCompleted.load()), frequency(other.frequency.load()), offset(other.offset.load()),
      sampleRate(other.sampleRate.load()), sequence(other.sequence), radioWord1(other.radioWord1),
      radioWord2(other.radioWord2), adc(other.adc.load()), restart_(other.restart_.load())
{}

} // namespace vc
