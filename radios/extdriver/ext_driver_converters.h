#pragma once
// A driver's sample blocks into complex floats times a gain: interleaved int16
// pairs (format 3) or float pairs (format 7). Each call converts the next n
// pairs of the block it was started on and keeps the largest raw |I| seen, as
// the level report reads it. Radio::fillRxBuffer's filler; any thread.
#include <algorithm>
#include <bit>
#include <complex>
#include <cstdint>

namespace vc {

using complexf = std::complex<float>;

class int16PairFiller {
public:
    int16PairFiller(const std::int16_t* block, float gain) noexcept : next_(block), gain_(gain) {}
    void operator()(complexf* out, std::int32_t n) noexcept
    {
        std::int32_t top = peak_;
        for (std::int32_t k = 0; k < n; ++k) {
            const std::int32_t i = next_[2 * k];
            top = std::max(top, i < 0 ? -i : i);
            out[k] = complexf(static_cast<float>(i) * gain_, static_cast<float>(next_[2 * k + 1]) * gain_);
        }
        peak_ = top;
        next_ += 2 * static_cast<std::ptrdiff_t>(std::max(n, 0));
    }
    double peak() const noexcept { return peak_; }

private:
    const std::int16_t* next_;
    float gain_;
    std::int32_t peak_ = 0;
};

class floatPairFiller {
public:
    floatPairFiller(const float* block, float gain) noexcept : next_(block), gain_(gain) {}
    void operator()(complexf* out, std::int32_t n) noexcept
    {
        // The magnitude's bits order as the magnitudes do, so the peak is an
        // integer maximum, which vectorises where a float one may not; a NaN
        // the driver wrote counts as 0.
        std::uint32_t top = peakBits_;
        for (std::int32_t k = 0; k < n; ++k) {
            std::uint32_t bits = std::bit_cast<std::uint32_t>(next_[2 * k]) & 0x7fffffffu;
            bits = bits > 0x7f800000u ? 0u : bits;
            top = bits > top ? bits : top;
            out[k] = complexf(next_[2 * k] * gain_, next_[2 * k + 1] * gain_);
        }
        peakBits_ = top;
        next_ += 2 * static_cast<std::ptrdiff_t>(std::max(n, 0));
    }
    double peak() const noexcept { return std::bit_cast<float>(peakBits_); }

private:
    const float* next_;
    float gain_;
    std::uint32_t peakBits_ = 0;
};

} // namespace vc
