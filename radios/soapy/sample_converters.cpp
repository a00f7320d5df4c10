/*
 * Turns interleaved wire pairs into scaled complex floats and measures each batch's peak on the
 * way. Both public converters go through convertWith, which selects the wire type from the format,
 * the swap as a template argument, and the divisor that makes the raw peak a fraction of full
 * scale. convertSamples ends in convertLoop and convertSamplesScalar in convertPlain, so a change
 * to the arithmetic of one loop has to be made in the other. batchConverter keeps a read position
 * and a running peak between calls, so one device batch can be converted in several pieces.
 */
#include "radios/soapy/sample_converters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <utility>

namespace vc {

namespace {

template <class T>
struct wire {
    using type = T;
    // The peak candidate in the format's own arithmetic (integers stay integers).
    using peakType = std::conditional_t<std::is_floating_point_v<T>, float, std::int32_t>;
};

template <class W, bool Swap>
typename W::peakType convertLoop(const typename W::type* in, complexf* out, std::int32_t n, float scale, int bias) noexcept
{
    using P = typename W::peakType;
    // complex<float> is an array of two floats: writing the pairs as plain
    // floats lets the compiler keep the loop in
    // vector registers.
    float* o = reinterpret_cast<float*>(out);
    const P offset = static_cast<P>(bias);
    P peak = 0;
    for (std::int32_t i = 0; i < 2 * n; i += 2) {
        // Integer formats are widened to 32 bits first, so the magnitude of -32768 is a plain
        // 32768.
        const P a = static_cast<P>(in[i]) - offset;
        const P b = static_cast<P>(in[i + 1]) - offset;
        o[i] = static_cast<float>(Swap ? b : a) * scale;
        o[i + 1] = static_cast<float>(Swap ? a : b) * scale;
        // Taken from the first wire value before scaling: neither the swap nor the sample scale
        // changes what the gain window sees.
        peak = std::max(peak, static_cast<P>(std::abs(a)));
    }
    return peak;
}

template <class W, bool Swap>
typename W::peakType convertPlain(const typename W::type* in, complexf* out, std::int32_t n, float scale, int bias) noexcept
{
    using P = typename W::peakType;
    P peak = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        P a = static_cast<P>(in[2 * i]);
        P b = static_cast<P>(in[2 * i + 1]);
        a -= static_cast<P>(bias);
        b -= static_cast<P>(bias);
        if (Swap) std::swap(a, b);
        out[i].real(static_cast<float>(a) * scale);
        out[i].imag(static_cast<float>(b) * scale);
        // After the swap the first wire value sits in b; picking it back out keeps this peak equal
        // to convertLoop's.
        peak = std::max(peak, static_cast<P>(std::abs(Swap ? b : a)));
    }
    return peak;
}

using cs8 = wire<std::int8_t>;
using cu8 = wire<std::uint8_t>;
using cs16 = wire<std::int16_t>;
using cf32 = wire<float>;

template <bool Plain>
double convertWith(soapyFormat format, bool swapIQ, const void* in, complexf* out, std::int32_t n, float scale,
                   double fullScale) noexcept
{
    if (in == nullptr || out == nullptr || n <= 0) return 0.0;
    const double fs = usableFullScale(format, fullScale);
    auto run = [&](auto w, int bias) -> double {
        using W = decltype(w);
        const auto* p = static_cast<const typename W::type*>(in);
        if constexpr (Plain)
            return static_cast<double>(swapIQ ? convertPlain<W, true>(p, out, n, scale, bias)
                                              : convertPlain<W, false>(p, out, n, scale, bias));
        else
            return static_cast<double>(swapIQ ? convertLoop<W, true>(p, out, n, scale, bias)
                                              : convertLoop<W, false>(p, out, n, scale, bias));
    };
    switch (format) {
    case soapyFormat::cs8: return run(cs8{}, 0) * 0.0078125;
    // Unsigned bytes are centred on 128: 0 becomes -128 and 255 becomes 127, so a leading byte of
    // 0 gives a peak of 128 * 0.0078125 = 1.0.
    case soapyFormat::cu8: return run(cu8{}, 128) * 0.0078125;
    case soapyFormat::cs16: return run(cs16{}, 0) / fs;
    case soapyFormat::cf32: return run(cf32{}, 0) / fs;
    }
    return 0.0;
}

} // namespace

double usableFullScale(soapyFormat format, double reported) noexcept
{
    // NaN, infinity, zero and negative reports fall through to the nominal value, so callers can
    // divide by the result.
    if (std::isfinite(reported) && reported > 0.0) return reported;
    switch (format) {
    case soapyFormat::cs8:
    case soapyFormat::cu8: return 128.0;
    case soapyFormat::cs16: return 32768.0;
    case soapyFormat::cf32: return 1.0;
    }
    return 1.0;
}

std::size_t pairBytes(soapyFormat format) noexcept
{
    switch (format) {
    case soapyFormat::cs8:
    case soapyFormat::cu8: return 2;
    case soapyFormat::cs16: return 4;
    case soapyFormat::cf32: return 8;
    }
    return 8;
}

double convertSamples(soapyFormat format, bool swapIQ, const void* in, complexf* out, std::int32_t n, float scale,
                      double fullScale) noexcept
{
    return convertWith<false>(format, swapIQ, in, out, n, scale, fullScale);
}

double convertSamplesScalar(soapyFormat format, bool swapIQ, const void* in, complexf* out, std::int32_t n,
                            float scale, double fullScale) noexcept
{
    return convertWith<true>(format, swapIQ, in, out, n, scale, fullScale);
}

void batchConverter::operator()(complexf* out, std::int32_t n) noexcept
{
    if (n <= 0) return;
    peak_ = std::max(peak_, convertSamples(format_, swapIQ_, next_, out, n, scale_, fullScale_));
    // Moves on by whole pairs: 100 cs16 pairs are 400 bytes. The batch must outlive the
    // converter's calls and hold all the pairs asked for, as no length is kept here.
    next_ += static_cast<std::size_t>(n) * pairBytes(format_);
}

} // namespace vc
