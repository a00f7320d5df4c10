/*
 * Accumulates samples and their peak until a window closes, then derives a gain step of at most 1
 * dB from that peak.
 */
#include "radios/soapy/soapy_gain_window.h"

#include <algorithm>

namespace vc {

// Whole milliseconds must exceed 200: at 2048000 samples per second the window closes at 411648
// samples, 201 ms.
bool gainWindow::add(std::int64_t n, double batchPeak, std::int32_t sampleRate) noexcept
{
    peak_ = std::max(peak_, batchPeak);
    if (n > 0) count_ += n;
    if (sampleRate <= 0) return false;
    // In 64 bits: a window of a fast device passes 2^31 / 1000 samples.
    if (count_ * 1000 / sampleRate <= windowMs) return false;
    closedPeak_ = peak_;
    count_ = 0;
    peak_ = 0.0;
    return true;
}

std::int32_t gainWindow::nextGain(bool agc, double peak, std::int32_t gain, std::int32_t minGain,
                                  std::int32_t maxGain) noexcept
{
    if (!agc) return gain;
    // Widened to 64 bits so the step cannot overflow at the integer limits.
    if (peak > highPeak && static_cast<std::int64_t>(gain) - 1 >= minGain) return gain - 1;
    if (peak < lowPeak && static_cast<std::int64_t>(gain) + 1 <= maxGain) return gain + 1;
    return gain;
}

} // namespace vc
