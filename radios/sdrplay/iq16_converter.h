#pragma once
// The SDRplay stream's samples: separate 16-bit I and Q arrays into complex
// floats times the tuner's scale, keeping the largest Q magnitude of the
// callback. The magnitude is taken in 16 bits as the codes are, so -32768
// (whose magnitude does not fit) never raises the peak. Used as the filler of
// Radio::fillRxBuffer: each call takes the next n codes. Any thread; one
// object per callback.
#include <complex>
#include <cstdint>

namespace vc {

using complexf = std::complex<float>;

class iq16Converter {
public:
    iq16Converter(const std::int16_t* i, const std::int16_t* q, float scale) noexcept : i_(i), q_(q), scale_(scale) {}

    void operator()(complexf* out, std::int32_t n) noexcept;
    std::int16_t peak() const noexcept { return peak_; }

private:
    const std::int16_t* i_;
    const std::int16_t* q_;
    float scale_;
    std::int16_t peak_ = 0;
};

// The same arithmetic one sample at a time, for the tests to compare with.
std::int16_t convertIq16Scalar(const std::int16_t* i, const std::int16_t* q, complexf* out, std::int32_t n,
                               float scale) noexcept;

} // namespace vc
