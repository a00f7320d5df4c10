#include "core/audio/ring_reader.h"

#include <atomic>
#include <cmath>

namespace vc {

namespace {

// The device's callback keeps writing the ring while readers read it and never
// waits for them, so every sample is a relaxed atomic access: plain loads and
// stores on this hardware, and no data race when the writer laps a reader.
float sample(const float* ring, std::uint32_t i) noexcept
{
    return std::atomic_ref<float>(const_cast<float&>(ring[i])).load(std::memory_order_relaxed);
}

} // namespace

void ringReader::read(const float* ring, std::uint32_t length, float* out, std::uint32_t n, double ratio) noexcept
{
    if (length == 0 || !(ratio > 0.0)) return;
    const double len = length;
    auto wrap = [len](double p) {
        p = std::fmod(p, len);
        if (p < 0.0) p += len;
        return p < len ? p : 0.0;
    };
    position_ = wrap(position_);
    const double step = 1.0 / ratio;
    for (std::uint32_t k = 0; k < n; ++k) {
        const double whole = std::floor(position_);
        const auto i = static_cast<std::uint32_t>(whole);
        const std::uint32_t j = i + 1 == length ? 0 : i + 1;
        const double f = position_ - whole;
        out[k] = static_cast<float>((1.0 - f) * sample(ring, i) + f * sample(ring, j));
        position_ += step;
        if (position_ >= len) position_ = wrap(position_ - len);
    }
}

} // namespace vc
