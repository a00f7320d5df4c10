#include "modes/freedv/freedv_leveller.h"

#include <algorithm>
#include <cmath>

namespace vc {
namespace {

constexpr double rate = 48000.0;
constexpr double hangSeconds = 2.0;
constexpr double maxGain = 10000.0; // 80 dB
constexpr float outputScale = 20000.0f;

} // namespace

void freedvLeveller::process(buff<complexf>& block)
{
    float peak = 0.0f;
    for (std::uint32_t i = 0; i < block.size(); ++i) {
        // A non-finite sample would stay in the demodulator's state for good.
        if (!std::isfinite(block[i].real()) || !std::isfinite(block[i].imag())) block[i] = complexf(0.0f, 0.0f);
        peak = std::max(peak, std::abs(block[i]));
    }
    const double target = peak > 0.0f ? 1.0 / (1.2 * peak) : 200.0;
    // The block's peak is known before its first sample goes out: a level far
    // over the aim (a signal after silence, the first block) is met at once, so
    // that no sample reaches the modem at up to 80 dB too loud.
    if (gain_ > 2.0 * target) {
        gain_ = target;
        hang_ = hangSeconds * rate;
    }
    const double a = std::exp(-1.0 / (0.01 * rate));
    const double b = std::exp(-1.0 / (0.2 * rate));
    for (std::uint32_t i = 0; i < block.size(); ++i) {
        if (gain_ > target) {
            gain_ = gain_ * a + (1.0 - a) * target;
            hang_ = hangSeconds * rate;
        } else if (hang_ <= 0.0) {
            gain_ = gain_ * b + (1.0 - b) * target;
        } else {
            hang_ -= 1.0;
        }
        gain_ = std::min(gain_, maxGain);
        block[i] *= outputScale * static_cast<float>(gain_);
    }
}

} // namespace vc
