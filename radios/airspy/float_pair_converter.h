#pragma once
// Both Airspy libraries hand over interleaved 32-bit float pairs (I, Q). The
// converter scales them into complex floats and yields the batch peak, the
// largest |I|, which the 0.2 s level window collects. Pure; any thread.
#include <complex>
#include <cstdint>

namespace vc {

using complexf = std::complex<float>;

// Writes `n` pairs of `in` times `scale` to `out`; returns the largest |I| of the
// unscaled input (0 for n <= 0).
float convertFloatPairs(const float* in, complexf* out, std::int32_t n, float scale) noexcept;

// The converter as Radio::fillRxBuffer's filler: each call converts the next n
// pairs of the transfer it was started on and raises the peak.
class floatPairFiller {
public:
    floatPairFiller(const float* pairs, float scale) noexcept : next_(pairs), scale_(scale) {}
    void operator()(complexf* out, std::int32_t n) noexcept
    {
        if (n <= 0) return;
        const float p = convertFloatPairs(next_, out, n, scale_);
        if (p > peak_) peak_ = p;
        next_ += 2 * static_cast<std::int64_t>(n);
    }
    float peak() const noexcept { return peak_; }

private:
    const float* next_;
    float scale_;
    float peak_ = 0.0f;
};

} // namespace vc
