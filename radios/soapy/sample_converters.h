#pragma once
// The eight converters of a SoapySDR stream: four wire formats, each with I and
// Q in order or swapped, into complex floats times a sample scale. Each batch
// also yields its peak, the largest magnitude of the first value of a pair,
// as a fraction of the format's full scale (the comms loop's gain window).
//
// Two forms of the same arithmetic: the block's own loop, written so that the
// compiler can vectorise it, and a plain per-sample loop the tests compare it
// with. Pure functions; any thread.
#include <complex>
#include <cstddef>
#include <cstdint>

namespace vc {

using complexf = std::complex<float>;

// The comms loop's format index.
enum class soapyFormat : std::int32_t { cs8 = 0, cs16 = 1, cf32 = 2, cu8 = 3 };

// The full scale a device reports for its native format, or the format's
// nominal one (128, 32768, 1.0) when the report is not a finite positive value.
double usableFullScale(soapyFormat format, double reported) noexcept;

// Converts `n` pairs from `in` (laid out as `format`) into `out` and returns the
// batch peak as a fraction of `fullScale` (8-bit formats: of 128).
double convertSamples(soapyFormat format, bool swapIQ, const void* in, complexf* out, std::int32_t n, float scale,
                      double fullScale) noexcept;
double convertSamplesScalar(soapyFormat format, bool swapIQ, const void* in, complexf* out, std::int32_t n, float scale,
                            double fullScale) noexcept;

// Bytes one pair of `format` takes on the wire.
std::size_t pairBytes(soapyFormat format) noexcept;

// A converter as Radio::fillRxBuffer's filler: each call converts the next n
// pairs of the batch it was started on and raises the batch peak.
class batchConverter {
public:
    batchConverter(soapyFormat format, bool swapIQ, const void* batch, float scale, double fullScale) noexcept
        : format_(format), swapIQ_(swapIQ), next_(static_cast<const unsigned char*>(batch)), scale_(scale),
          fullScale_(fullScale)
    {
    }
    void operator()(complexf* out, std::int32_t n) noexcept;
    double peak() const noexcept { return peak_; }

private:
    soapyFormat format_;
    bool swapIQ_;
    const unsigned char* next_;
    float scale_;
    double fullScale_;
    double peak_ = 0.0;
};

} // namespace vc
