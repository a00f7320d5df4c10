/*
 * Decodes one PSK carrier in real audio into bytes. process() mixes each sample down towards zero
 * frequency, filters and thins the result to 16 samples per symbol, and hands those to
 * decimatedChar(), which steers the mixer and asks symbolTiming() which sample to decide on.
 * decide() compares that sample's phase with the previous decision, lets quality() update squelch
 * and fine tuning, and collects bits until two zeros end a character. The path is a closed loop:
 * phase errors measured at its end change the increment the mixer uses next. Until init() has run,
 * process() returns 0.
 */
#include "modes/psk/psk_demodulator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modes/psk/psk_tables.h"
#include "modes/psk/varicode.h"

namespace vc::psk {
namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr double afcRangeHz = 50.0;
constexpr int samplesPerSymbol = 16;

} // namespace

// Call it between put() and step(): index then names the newest sample, and older ones follow
// upwards. With N = 35 and index 30, the first loop reads 30 to 34 and the second 0 to 29.
template <std::size_t N>
CPSKDet::cplx CPSKDet::delayLine<N>::fir(const std::array<float, N>& taps) const noexcept
{
    // The line is circular; the taps are symmetric, so reading from the newest
    // sample forwards and wrapping gives the same sum as a straight line.
    float re = 0.0f, im = 0.0f;
    std::size_t k = 0;
    for (std::size_t i = static_cast<std::size_t>(index); i < N; ++i, ++k) {
        re += taps[k] * x[i].real();
        im += taps[k] * x[i].imag();
    }
    for (std::size_t i = 0; k < N; ++i, ++k) {
        re += taps[k] * x[i].real();
        im += taps[k] * x[i].imag();
    }
    return {re, im};
}

CPSKDet::CPSKDet() { increment_ = twoPi * frequency_ / rateD_; }

void CPSKDet::configure(std::int32_t code) noexcept
{
    code_ = code;
    qpsk_ = isQpsk(code);
    baud63_ = (code & 8) != 0;
    baud125_ = (code & 16) != 0;
}

// At 8000 Hz the range is 2π·50/8000, about 0.039 radians per sample either side of the present
// increment, so increment_ must be set first.
void CPSKDet::afcLimits() noexcept
{
    const double range = twoPi * afcRangeHz / rateD_;
    upperLimit_ = increment_ + range;
    lowerLimit_ = std::max(0.0, increment_ - range);
}

void CPSKDet::clearDecoder() noexcept
{
    metric_.fill(0.0);
    path_.fill(0);
    // Twenty-one steps at the angle of an unchanged phase fill positions 0 to 20 of each path;
    // viterbi() answers from position 20.
    for (int i = 0; i < 21; ++i) viterbi(1.5 * std::numbers::pi);
}

void CPSKDet::init(std::int32_t sampleRate)
{
    varicodeDecodeTable();
    rate_ = sampleRate > 0 ? sampleRate : 8000;
    rateD_ = rate_;
    mixed_.clear();
    first_.clear();
    second_.clear();
    inputCount_ = 0;
    clearDecoder();
    squelchLevel_ = 50;
    squelchOpen_ = false;
    qualityAverage_ = 0.4;
    energy_.fill(0.0);
    slot_ = 0;
    candidate_ = 5;
    slotCount_ = 0;
    clock_ = 0;
    fine_ = coarse_ = 0.0;
    f1_ = f2_ = {};
    phase_ = 0.0;
    phasor_ = {1.0, 0.0};
    correction_ = 0.0;
    captureCount_ = 0;
    capturing_ = false;
    bits_ = 0;
    zeroBit_ = false;
    previousI_ = previousQ_ = 0.0f;
    runA_ = runB_ = runPositive_ = runNegative_ = 0;
    phaseError_ = 0.0;
    increment_ = twoPi * frequency_ / rateD_;
    afcLimits();
    prepared_ = true;
}

void CPSKDet::reset() noexcept
{
    mixed_.clear();
    first_.clear();
    second_.clear();
    clearDecoder();
    energy_.fill(0.0);
    // Level 10 matches an average of 90 (100 - 90); the squelch stays shut until quality() brings
    // the average below 51.
    squelchLevel_ = 10;
    squelchOpen_ = false;
    qualityAverage_ = 90.0;
}

void CPSKDet::setFrequency(std::int32_t hz) noexcept
{
    // process() rewrites frequency_ with the tracked value, so passing back what frequency()
    // reports keeps the lock.
    if (hz == frequency_) return;
    frequency_ = hz;
    increment_ = twoPi * hz / rateD_;
    correction_ = 0.0;
    fine_ = coarse_ = 0.0;
    runPositive_ = runNegative_ = 0;
    // The next nine process() calls run in capture and the tenth ends it.
    captureCount_ = 10;
    afcLimits();
}

int CPSKDet::process(const float* samples, int count, int step, char* out, int maxChars) noexcept
{
    if (!prepared_ || samples == nullptr || count <= 0) return 0;
    if (captureCount_ > 0) {
        --captureCount_;
        capturing_ = captureCount_ > 0;
        if (!capturing_) {
            // The capture's pull lives partly in its correction, which the tracking
            // loop starts again from 0: keep it in the increment so the lock holds.
            increment_ += correction_;
            correction_ = 0.0;
            afcLimits();
        }
    }
    int written = 0;
    // With 8000 Hz input decimatedChar() runs at 2000, 1000 or 500 Hz, which makes 16 samples per
    // symbol at 125, 62.5 and 31.25 baud.
    const int secondEvery = baud63_ ? 8 : 16;
    for (int n = 0; n < count; ++n) {
        float x = samples[static_cast<std::ptrdiff_t>(n) * step];
        if (!std::isfinite(x)) x = 0.0f;
        const double advance = increment_ + correction_;
        if (advance != turnOf_) {
            turnOf_ = advance;
            turn_ = std::polar(1.0, advance);
        }
        mixed_.put({x * static_cast<float>(phasor_.real()), x * static_cast<float>(phasor_.imag())});
        phase_ += advance;
        if (phase_ > twoPi) phase_ -= twoPi;
        phasor_ *= turn_;
        ++inputCount_;
        if (inputCount_ % 4 == 0) {
            // Exact again before the error of the running product can grow.
            phasor_ = std::polar(1.0, phase_);
            const cplx once = mixed_.fir(decimationTaps);
            int c = -1;
            if (baud125_) {
                c = decimatedChar(once);
            } else {
                first_.put(once);
                if (inputCount_ % secondEvery == 0) c = decimatedChar(first_.fir(decimationTaps));
                first_.step();
            }
            // A character beyond maxChars is dropped, while the decoder's state still moves on.
            if (c > 0 && written < maxChars && out != nullptr) out[written++] = static_cast<char>(c);
        }
        mixed_.step();
    }
    // 4, 8 and 16 all divide 16, so the remainder keeps the decimation in step across blocks of
    // any length.
    inputCount_ %= samplesPerSymbol;
    frequency_ = static_cast<std::int32_t>(std::lround((increment_ + correction_) * rateD_ / twoPi));
    return written;
}

int CPSKDet::decimatedChar(cplx z) noexcept
{
    second_.put(z);
    cplx f = second_.fir(frequencyTaps);
    cplx b = second_.fir(bitTaps);
    second_.step();

    const double m = std::abs(f);
    if (m > levelAverage_) levelAverage_ = levelAverage_ * 0.995 + m * 0.005;
    else levelAverage_ = levelAverage_ * 0.998 + m * 0.002;
    if (levelAverage_ >= 1.0) {
        const float scale = static_cast<float>(1.0 / levelAverage_);
        f *= scale;
        b *= scale;
    }

    // The mixer turns forwards, so a carrier above the tuned frequency turns backwards here and e
    // comes out positive, which raises the increment.
    double e = (f.real() - f2_.real()) * f1_.imag() - (f.imag() - f2_.imag()) * f1_.real();
    e = std::clamp(e, -0.3, 0.3);
    coarse_ = 0.995 * coarse_ + 0.25 * e;
    f2_ = f1_;
    f1_ = f;
    // Capture steers by the coarse error alone. Afterwards the fine error from the symbol
    // decisions steers, and only while both errors have the same sign; otherwise the correction
    // drops to 0.
    if (capturing_) {
        if (std::abs(coarse_) > 0.3) increment_ += 3e-6 * coarse_;
        correction_ = 0.0004 * coarse_;
    } else if (fine_ * coarse_ > 0.0) {
        correction_ = 0.001 * fine_;
        if (std::abs(fine_) > 0.3) increment_ += 1.5e-6 * fine_;
    } else {
        correction_ = 0.0;
    }
    if (increment_ + correction_ > upperLimit_) {
        increment_ = upperLimit_;
        correction_ = 0.0;
    } else if (increment_ + correction_ < lowerLimit_) {
        increment_ = lowerLimit_;
        correction_ = 0.0;
    }

    if (!symbolTiming(b.real(), b.imag())) return -1;
    return decide(b.real(), b.imag());
}

bool CPSKDet::symbolTiming(float bi, float bq) noexcept
{
    bool instant = false;
    if (slotCount_ < samplesPerSymbol) {
        double e = static_cast<double>(bi) * bi + static_cast<double>(bq) * bq;
        // A burst far above the normalised level counts as 1, so it cannot pull the timing towards
        // its slot.
        if (e > 4.0) e = 1.0;
        auto& average = energy_[static_cast<std::size_t>(slotCount_)];
        average = average * 81.0 / 82.0 + e / 82.0;
        instant = slotCount_ == slot_;
        // The new slot takes effect 7 or 8 slots away from itself, not while its own sample is
        // due: candidate 5 switches at 12, candidate 10 at 2.
        const int trigger = candidate_ < 8 ? candidate_ + 7 : candidate_ - 8;
        if (slotCount_ == trigger) slot_ = candidate_;
        ++slotCount_;
    }
    // The symbol clock counts decimated samples exactly: 16 to a symbol in every variant.
    if (++clock_ >= samplesPerSymbol) {
        clock_ = 0;
        candidate_ = static_cast<int>(std::max_element(energy_.begin(), energy_.end()) - energy_.begin());
        slotCount_ = 0;
    }
    return instant;
}

int CPSKDet::decide(float bi, float bq) noexcept
{
    // re and im are this symbol times the conjugate of the last, so only the phase change counts.
    // Because atan2 gets re first, an unchanged phase gives theta = 3π/2 and a reversal gives π/2.
    const double re = static_cast<double>(bi) * previousI_ + static_cast<double>(bq) * previousQ_;
    const double im = static_cast<double>(bq) * previousI_ - static_cast<double>(bi) * previousQ_;
    previousI_ = bi;
    previousQ_ = bq;
    const double theta = std::atan2(re, im) + std::numbers::pi;
    quality(theta);
    const int bit = qpsk_ ? viterbi(theta) : (re > 0.0 ? 1 : 0);
    if (bit) {
        zeroBit_ = false;
        bits_ = static_cast<std::uint16_t>(bits_ * 2 + 1);
        return -1;
    }
    if (!zeroBit_) {
        zeroBit_ = true;
        bits_ = static_cast<std::uint16_t>(bits_ * 2);
        return -1;
    }
    if (bits_ == 0) return -1;
    // The register ends in the code's last 1 and the first zero of the gap; the shift drops both.
    // Bits 1, 1, 0 give 6, hence index 1.
    const int byte = varicodeDecodeTable()[(bits_ >> 2) & 0x7FF];
    bits_ = 0;
    return byte != 0 && squelchOpen_ ? byte : -1;
}

void CPSKDet::quality(double theta) noexcept
{
    constexpr double pi = std::numbers::pi;
    // For QPSK only angles within 45 degrees of a reversal or of no change are measured; quarter
    // turns leave the average and the phase error as they were.
    const bool a = qpsk_ ? theta >= pi / 4 && theta <= 3 * pi / 4 : theta >= 0.0 && theta <= pi;
    const bool b = !a && (qpsk_ ? theta >= 5 * pi / 4 && theta <= 7 * pi / 4 : theta >= pi && theta <= 2 * pi);
    if (a || b) {
        const double error = a ? theta - pi / 2 : theta - 3 * pi / 2;
        const double x = std::abs(error) * (qpsk_ ? 280.0 : 150.0);
        // The average falls twice as fast as it rises, so the squelch opens sooner than it closes.
        const double divisor = qualityAverage_ > x ? 75.0 : 150.0;
        qualityAverage_ = qualityAverage_ - qualityAverage_ / divisor + x / divisor;
        if (a) {
            // After 21 reversals in a row the next one sets the average to 25, which is level 75.
            // In BPSK an equally long run without reversals sets it to 100, which is level 0.
            if (runA_ < 21) ++runA_;
            else qualityAverage_ = 25.0;
            runB_ = 0;
        } else {
            if (runB_ < 21) ++runB_;
            else if (!qpsk_) qualityAverage_ = 100.0;
            runA_ = 0;
        }
        int run = 0;
        if (error >= 0.0) {
            run = ++runPositive_;
            runNegative_ = 0;
        } else {
            run = ++runNegative_;
            runPositive_ = 0;
        }
        // An error steers the tuning only from the fifth in a row with the same sign, so noise
        // scattered around the ideal angle does not.
        phaseError_ = run < 5 ? 0.0 : error;
    }
    if (levelAverage_ > 10.0) {
        squelchLevel_ = std::clamp(100 - static_cast<std::int32_t>(qualityAverage_), 0, 100);
        squelchOpen_ = squelchLevel_ >= squelchThreshold_;
    } else {
        squelchLevel_ = 0;
        squelchOpen_ = false;
    }
    const double limit = qpsk_ ? 0.6 : 1.0;
    phaseError_ = std::clamp(phaseError_, -limit, limit);
    fine_ = 0.99 * fine_ + 0.05 * phaseError_;
}

int CPSKDet::viterbi(double theta) noexcept
{
    constexpr double pi = std::numbers::pi;
    // Quarter turn 1 lies where the angle wraps, so the nearer of 0 and 2π stands for it.
    const double phase[4] = {1.5 * pi, theta >= pi ? 2.0 * pi : 0.0, 0.5 * pi, pi};
    std::array<double, 32> metric{};
    std::array<std::uint32_t, 32> path{};
    double least = 1e300;
    for (std::size_t j = 0; j < 32; ++j) {
        // j is the old state (j >> 1) with the new bit appended, and its low four bits are the new
        // state. New state k is therefore reached by k and k + 16, and the cheaper one survives
        // below.
        metric[j] = std::abs(theta - phase[qpskCodeTable[j]]) + metric_[j >> 1];
        path[j] = path_[j >> 1] << 1 | static_cast<std::uint32_t>(j & 1);
        least = std::min(least, metric[j]);
    }
    int ones = 0;
    std::size_t best = 0;
    for (std::size_t k = 0; k < 16; ++k) {
        const std::size_t from = metric[k] < metric[k + 16] ? k : k + 16;
        // Subtracting the least metric keeps the sums from growing without end and leaves their
        // order unchanged.
        metric_[k] = metric[from] - least;
        path_[k] = path[from];
        ones += static_cast<int>((path_[k] >> 20) & 1);
        if (metric_[k] < metric_[best]) best = k;
    }
    // Twenty symbols back the survivors agree; an even split takes the best survivor's bit.
    if (ones != 8) return ones > 8 ? 1 : 0;
    return static_cast<int>((path_[best] >> 20) & 1);
}

} // namespace vc::psk
