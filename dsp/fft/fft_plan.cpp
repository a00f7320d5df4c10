#include "dsp/fft/fft_plan.h"

#include "platform/cpu_features.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vc {

namespace {

// Twiddles are computed in double and rounded once, which keeps the transform's
// error at the level of its single-precision arithmetic even for the late terms.
std::complex<float> unitPhasor(double turns)
{
    const double angle = 2.0 * std::numbers::pi * turns;
    return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
}

// Mixed-radix digit reversal over radices outermost first: input j = d0 + d1*r0 +
// d2*r0*r1 + ... stands at d0*(n/r0) + d1*(n/(r0*r1)) + ... in stage order. Only
// the first n/r inputs (r the innermost radix) head a group of the first pass.
std::vector<std::uint16_t> firstPassPositions(std::uint32_t n, const std::vector<std::uint32_t>& radices)
{
    std::vector<std::uint16_t> position(n / radices.back());
    for (std::uint32_t j = 0; j < position.size(); ++j) {
        std::uint32_t digits = j;
        std::uint32_t span = n;
        std::uint32_t pos = 0;
        for (std::uint32_t r : radices) {
            span /= r;
            pos += (digits % r) * span;
            digits /= r;
        }
        position[j] = static_cast<std::uint16_t>(pos);
    }
    return position;
}

// The radix-4 pass of span a in groups of L = lanes: w_m(j) = e^(+-2*pi*i*m*j/(4a)).
std::vector<float> splitStageTwiddles(std::uint32_t a, double sign, std::uint32_t lanes)
{
    std::vector<float> table(6 * std::size_t{a});
    for (std::uint32_t j = 0; j < a; ++j) {
        float* group = table.data() + 6 * lanes * (j / lanes) + j % lanes;
        for (std::uint32_t m = 1; m <= 3; ++m) {
            const auto w = unitPhasor(sign * double(m * j) / (4.0 * a));
            group[2 * lanes * (m - 1)] = w.real();
            group[2 * lanes * (m - 1) + lanes] = w.imag();
        }
    }
    return table;
}

} // namespace

bool fftPlan::runs(passes which) noexcept
{
    switch (which) {
    case passes::avx2: return platform::cpuHasAvx2Fma();
    case passes::avx512: return platform::cpuHasAvx512();
    case passes::widest:
    case passes::sse: return true;
    }
    return false;
}

fftPlan::fftPlan(std::uint32_t n, bool inverse, passes which) : size_(n), inverse_(inverse)
{
    if (n < 16 || n > 4096 || !std::has_single_bit(n)) throw std::invalid_argument("fixed fft plan size");
    if (!runs(which)) throw std::invalid_argument("fft passes this processor does not run");
    if (which == passes::widest) which = platform::cpuHasAvx512() ? passes::avx512 : passes::avx2;
    if (which == passes::avx512 && n < 256) which = passes::avx2;
    if (which == passes::avx2 && (n < 64 || !platform::cpuHasAvx2Fma())) which = passes::sse;
    const double sign = inverse ? 1.0 : -1.0;
    const bool oddPower = (std::countr_zero(n) & 1) != 0;

    halfTwiddles_.resize(n / 2 + 1);
    for (std::uint32_t k = 0; k <= n / 2; ++k) halfTwiddles_[k] = unitPhasor(sign * k / (2.0 * n));
    tables_.n = n;
    tables_.inverse = inverse;

    if (which != passes::sse) {
        const std::uint32_t lanes = which == passes::avx512 ? 16 : 8;
        const bool radix2 = ((std::countr_zero(n) - std::countr_zero(lanes)) & 1) != 0;
        std::vector<std::uint32_t> radices;
        if (radix2) radices.push_back(2);
        for (std::uint32_t rest = n / lanes / (radix2 ? 2 : 1); rest > 1; rest /= 4) radices.push_back(4);
        radices.push_back(lanes);
        splitPosition_ = firstPassPositions(n, radices);
        for (std::uint32_t a = lanes; 4 * a <= (radix2 ? n / 2 : n); a *= 4)
            splitStageTables_.push_back(splitStageTwiddles(a, sign, lanes));
        if (radix2) {
            splitGroupedTwiddles_.resize(std::size_t{n});
            for (std::uint32_t k = 0; k < n / 2; ++k) {
                const auto w = unitPhasor(sign * k / n);
                splitGroupedTwiddles_[2 * lanes * (k / lanes) + k % lanes] = w.real();
                splitGroupedTwiddles_[2 * lanes * (k / lanes) + lanes + k % lanes] = w.imag();
            }
        }
        tables_.splitPosition = splitPosition_.data();
        tables_.splitRadix2Last = radix2;
        tables_.splitStageCount = splitStageTables_.size();
        for (std::size_t q = 0; q < splitStageTables_.size(); ++q) tables_.splitStage[q] = splitStageTables_[q].data();
        tables_.splitGrouped = splitGroupedTwiddles_.data();
        run_ = which == passes::avx512 ? fftpass::passesAvx512 : fftpass::passesAvx2;
        return;
    }

    // Radices outermost first: an odd power of two takes its radix 2 outermost.
    std::vector<std::uint32_t> radices;
    if (oddPower) radices.push_back(2);
    for (std::uint32_t rest = oddPower ? n / 2 : n; rest > 1; rest /= 4) radices.push_back(4);
    position_ = firstPassPositions(n, radices);

    groupedTwiddles_.resize(2 * std::size_t{n});
    for (std::uint32_t k = 0; k < n; ++k) {
        const auto w = unitPhasor(sign * k / n);
        groupedTwiddles_[8 * (k / 4) + k % 4] = w.real();
        groupedTwiddles_[8 * (k / 4) + 4 + k % 4] = w.imag();
    }

    // Table q serves the radix-4 pass of span a = g/4^(q+1): w_m(j) = tg[m*j*4^q].
    // The radix-4 passes of a 2048-point plan are those of a 4096-point one below
    // its radix-2 pass, so g is 4096 there (and its table 0 goes unused).
    const std::uint32_t g = oddPower ? 2 * n : n;
    std::uint32_t stride = 1;
    for (std::size_t q = 0; q + 1 < radices.size(); ++q, stride *= 4) {
        const std::uint32_t a = g / (4 * stride);
        std::vector<float> table(6 * std::size_t{a});
        for (std::uint32_t j = 0; j < a; ++j) {
            float* group = table.data() + 24 * (j / 4) + j % 4;
            for (std::uint32_t m = 1; m <= 3; ++m) {
                const auto w = unitPhasor(sign * double(m * j * stride % g) / g);
                group[8 * (m - 1)] = w.real();
                group[8 * (m - 1) + 4] = w.imag();
            }
        }
        stageTables_.push_back(std::move(table));
    }

    tables_.radix2Last = oddPower;
    tables_.position = position_.data();
    tables_.stageCount = stageTables_.size();
    tables_.grouped = groupedTwiddles_.data();
    for (std::size_t q = 0; q < stageTables_.size(); ++q) tables_.stage[q] = stageTables_[q].data();
    run_ = fftpass::passesSse;
}

void fftPlan::transform(const std::complex<float>* in, std::complex<float>* out) const noexcept
{
    run_(tables_, reinterpret_cast<const float*>(in), reinterpret_cast<float*>(out));
}

void fftPlan::transformReal(const float* in, std::complex<float>* out) const noexcept
{
    // The 2n real values read as n complex ones x[2k] + i*x[2k+1]; the spectra of
    // the even and odd samples are then split apart and recombined.
    transform(reinterpret_cast<const std::complex<float>*>(in), out);
    const std::uint32_t n = size_;
    const std::complex<float> z0 = out[0];
    out[0] = {z0.real() + z0.imag(), z0.real() - z0.imag()};
    // Products written out by hand: std::complex's operator* takes the slow path
    // that guards against infinities, which these finite values never need.
    for (std::uint32_t k = 1; 2 * k < n; ++k) {
        const std::complex<float> zk = out[k];
        const std::complex<float> zr = out[n - k];
        const float er = 0.5f * (zk.real() + zr.real());
        const float ei = 0.5f * (zk.imag() - zr.imag());
        const float or_ = 0.5f * (zk.imag() + zr.imag());
        const float oi = 0.5f * (zr.real() - zk.real());
        const std::complex<float> w = halfTwiddles_[k];
        const float wr = w.real() * or_ - w.imag() * oi;
        const float wi = w.real() * oi + w.imag() * or_;
        out[k] = {er + wr, ei + wi};
        out[n - k] = {er - wr, wi - ei};
    }
    out[n / 2] = std::conj(out[n / 2]);
}

} // namespace vc
