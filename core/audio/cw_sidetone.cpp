/*
 * Generates the keyed tone one buffer at a time: the key state is read once per call, while phase
 * and edge position carry over, so tone and edges run on across buffer boundaries.
 */
#include "core/audio/cw_sidetone.h"

#include <cmath>
#include <cstddef>
#include <numbers>

namespace vc {

float cwSidetone::phaseStep(int hz) noexcept
{
    return static_cast<float>(2.0 * std::numbers::pi * hz / rate);
}

void cwSidetone::render(float* out, int frames, int channels, bool mix) noexcept
{
    const bool down = keyDown_.load(std::memory_order_relaxed) || radioKey_.load(std::memory_order_relaxed);
    const std::uint8_t key = down ? 1 : 0;
    if (key != lastKey_) {
        ramp_ = 0;
        lastKey_ = key;
    }
    if (!key && ramp_ >= edgeSamples) return;

    constexpr float twoPi = 6.2831855f;
    const float amplitude = level_.load(std::memory_order_relaxed) * 0.99f;
    const float step = phaseStep(frequency_.load(std::memory_order_relaxed));
    for (int f = 0; f < frames; ++f) {
        if (!key && ramp_ >= edgeSamples) break;
        float edge = 1.0f;
        if (ramp_ < edgeSamples) {
            // Rises from 0 at ramp_ 0 to almost 1 at 254; a key-up plays it mirrored, as 1 - edge.
            edge = static_cast<float>(0.5 * std::cos(std::numbers::pi * (edgeSamples - ramp_) / edgeSamples) + 0.5);
            ++ramp_;
        }
        const float tone = std::sin(phase_) * (key ? edge : 1.0f - edge) * amplitude;
        // At level 0 the buffer is left untouched even when mix is false, while phase and edge
        // still advance.
        if (amplitude != 0.0f) {
            float* frame = out + static_cast<std::ptrdiff_t>(f) * channels;
            for (int c = 0; c < channels; ++c) frame[c] = mix ? frame[c] + tone : tone;
        }
        phase_ += step;
        if (phase_ > twoPi) phase_ -= twoPi;
    }
}

} // namespace vc
