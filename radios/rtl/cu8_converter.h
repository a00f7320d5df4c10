#pragma once
// Unsigned 8-bit I/Q pairs, as an RTL-SDR dongle delivers them, into complex
// floats times a sample scale; code 128 is zero. The peak is the largest
// |I - 128| of the batch (I alone, as the level report has always read it).
// Pure; any thread.
#include <complex>
#include <cstdint>

namespace vc {

using complexf = std::complex<float>;

// Converts `n` pairs from `in` into `out`; returns the peak code (0-128).
std::int32_t convertCu8(const unsigned char* in, complexf* out, std::int32_t n, float scale) noexcept;

// The converter as Radio::fillRxBuffer's filler: each call converts the next n
// pairs of the batch it was started on and raises the batch peak.
class cu8Filler {
public:
    cu8Filler(const unsigned char* batch, float scale) noexcept : next_(batch), scale_(scale) {}
    void operator()(complexf* out, std::int32_t n) noexcept
    {
        const std::int32_t p = convertCu8(next_, out, n, scale_);
        if (p > peak_) peak_ = p;
        next_ += 2 * static_cast<std::ptrdiff_t>(n > 0 ? n : 0);
    }
    std::int32_t peak() const noexcept { return peak_; }

private:
    const unsigned char* next_;
    float scale_;
    std::int32_t peak_ = 0;
};

} // namespace vc
