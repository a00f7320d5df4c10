#include "radios/rtl/r820t_pll.h"

namespace vc {

namespace {
constexpr std::uint64_t crystal = 28800000;
constexpr std::uint64_t pllReference = 2 * crystal;
} // namespace

r820tPll r820tPllModel(std::uint32_t frequency, std::int32_t sampleRate) noexcept
{
    r820tPll p;
    // The driver narrows its IF for the lowest rate it is tuned for.
    p.intermediate = sampleRate == 1536000 ? 1525000u : 3570000u;
    p.lo = frequency + p.intermediate;
    const std::uint32_t loKhz = (p.lo + 500) / 1000;
    p.mixDiv = 128;
    for (std::uint32_t d = 2; d <= 64; d *= 2) {
        const std::uint64_t v = std::uint64_t{loKhz} * d;
        if (v >= 1770000 && v < 3540000) {
            p.mixDiv = d;
            break;
        }
    }
    const std::uint64_t vco = std::uint64_t{p.lo} * p.mixDiv;
    const std::uint64_t wholeSteps = vco / pllReference;
    // The driver keeps the quotient in a byte: above the VCO's range it wraps
    // and the driver programs values that never lock. Those count as none too,
    // or the receive road would be told of a residual of a gigahertz.
    p.nint = static_cast<std::uint8_t>(wholeSteps);
    std::uint32_t vcoFra = static_cast<std::uint32_t>((vco - std::uint64_t{p.nint} * pllReference) / 1000);
    if (wholeSteps > 63) return p;

    std::uint16_t sdm = 0;
    std::uint16_t nSdm = 2;
    // Ends at the latest at nSdm 32768, whose step of 1 kHz any vcoFra > 1 exceeds.
    while (vcoFra > 1) {
        const std::uint32_t step = static_cast<std::uint32_t>(pllReference / 1000) / nSdm;
        if (vcoFra > step) {
            sdm = static_cast<std::uint16_t>(sdm + 32768 / (nSdm / 2));
            vcoFra -= step;
            if (nSdm >= 32768) break;
        }
        nSdm = static_cast<std::uint16_t>(nSdm << 1);
    }
    p.sdm = sdm;
    p.valid = true;
    p.oscillator = ((std::uint64_t{p.nint} * 65536 + sdm) * crystal / 32768) / p.mixDiv;
    p.offset = static_cast<std::int32_t>(p.oscillator - p.intermediate - frequency);
    return p;
}

} // namespace vc
