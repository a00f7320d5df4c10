/*
 * Shifts a complex stream in frequency and lowers its rate by a power of two. process builds the
 * stage list when D changes, mixes the input straight into the even and odd buffers of the
 * highest-index stage, then runs the stages down to index 0, each writing its output behind the
 * history of the next. The oscillator phasor and the stage histories are the state between calls,
 * so the blocks of a stream must be passed in order.
 */
#include "dsp/mixer/mixer_decimator.h"


#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "dsp/helpers/half_band.h"
#include "dsp/kernels/complex_product.h"
#include "frame/runtime/engine_log.h"

namespace vc {

namespace {

// d & (d - 1) clears the lowest set bit: 8 & 7 is 0, while 12 & 11 leaves 8.
bool isPowerOfTwo(std::int32_t d) noexcept { return d > 0 && (d & (d - 1)) == 0; }

complexf unitPhasor(double angle) { return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))}; }

} // namespace

bool mixerDecimator::configure(std::int32_t D)
{
    if (D == decimation_) return true;
    if (!isPowerOfTwo(D)) {
        engineLog().error("mixerDecimator decimation {} is not a power of two", D);
        return false;
    }
    // A new D discards the old histories, so the filters start again from silence; phasor_ is not
    // touched.
    stages_.clear();
    const auto add = [this](std::uint32_t taps, std::uint32_t history) {
        // history is (taps - 1) / 2 samples per phase: 19, 9 and 5 for 39, 19 and 11 taps. The
        // buffers begin with just these zeros, and reserve adds room for input later.
        stages_.push_back({taps, history, buff<complexf>(history, complexf{}), buff<complexf>(history, complexf{})});
    };
    if (D > 1) add(39, 19);
    if (D > 2) add(19, 9);
    // Stages are listed in reverse of running order. D = 16 gives b = 4 and 2, so two 11-tap
    // stages join the 39 and 19: four halvings in all.
    for (std::int32_t b = D / 4; b > 1; b /= 2) add(11, 5);
    decimation_ = D;
    return true;
}

void mixerDecimator::reserve(stage& s, std::uint32_t pairs)
{
    const std::uint32_t needed = s.history + pairs;
    // Buffers grow and do not shrink, so repeated calls of one block size allocate only once.
    if (s.even.size() >= needed) return;
    for (buff<complexf>* phase : {&s.even, &s.odd}) {
        buff<complexf> grown(needed);
        // Only the history needs to survive; the space behind it is filled with new samples before
        // the filter reads it.
        phase->copyTo(0, s.history, grown, 0);
        *phase = std::move(grown);
    }
}

void mixerDecimator::keepHistory(stage& s, std::uint32_t pairs)
{
    // With history 19 and pairs 8, samples 8 to 26 move to 0 to 18, so a short block keeps 11 of
    // the older samples. Source and target overlap in that case.
    s.even.copyTo(pairs, s.history, s.even, 0);
    s.odd.copyTo(pairs, s.history, s.odd, 0);
}

// Four lanes run the recurrence at once, each stepping by e^{4iw}. The float
// recurrence drifts in magnitude and phase, so every block of 1024 starts from a
// renormalised phasor and ends with the phasor advanced by the block's exact angle
// in double: the error never outlives a block, and blocks cut at multiples of 1024
// give the same samples whatever the calls were.
template <class Sink4, class Sink1>
void mixerDecimator::oscillate(double w, const complexf* in, std::uint32_t count, Sink4 store4, Sink1 store1)
{
    const complexf c1 = unitPhasor(w);
    const complexf c4 = unitPhasor(4.0 * w);
    const complexf c2 = unitPhasor(2.0 * w);
    const complexf c3 = unitPhasor(3.0 * w);
    const __m128 step = _mm_setr_ps(c4.real(), c4.imag(), c4.real(), c4.imag());
    const auto* inFloats = reinterpret_cast<const float*>(in);

    const std::uint32_t grouped = count - count % 4;
    std::uint32_t i = 0;
    while (i < grouped) {
        // grouped and the period are both multiples of four, so m is too and the inner loop ends
        // exactly on the block.
        const std::uint32_t m = std::min(renormalisePeriod, grouped - i);
        const float magnitude = std::hypot(phasor_.real(), phasor_.imag());
        const complexf p0(phasor_.real() / magnitude, phasor_.imag() / magnitude);
        // The lanes hold the phasors of samples i to i + 3, each derived from p0, so one step by
        // c4 moves all four on together.
        const complexf p1 = complexProduct(p0, c1);
        const complexf p2 = complexProduct(p0, c2);
        const complexf p3 = complexProduct(p0, c3);
        __m128 lanes01 = _mm_setr_ps(p0.real(), p0.imag(), p1.real(), p1.imag());
        __m128 lanes23 = _mm_setr_ps(p2.real(), p2.imag(), p3.real(), p3.imag());
        for (std::uint32_t g = i; g < i + m; g += 4) {
            const __m128 r01 = complexProduct(_mm_loadu_ps(inFloats + 2 * g), lanes01);
            const __m128 r23 = complexProduct(_mm_loadu_ps(inFloats + 2 * g + 4), lanes23);
            store4(g, r01, r23);
            lanes01 = complexProduct(lanes01, step);
            lanes23 = complexProduct(lanes23, step);
        }
        const double angle = static_cast<double>(m) * w;
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        // The advance starts from p0, not from the lanes, whose rounding errors would otherwise be
        // carried into the next block.
        const double re = p0.real();
        const double im = p0.imag();
        phasor_ = complexf(static_cast<float>(re * c - im * s), static_cast<float>(re * s + im * c));
        i += m;
    }
    // The last one to three samples step the phasor singly; the next grouped block renormalises
    // it.
    for (; i < count; ++i) {
        store1(i, complexProduct(in[i], phasor_));
        phasor_ = complexProduct(phasor_, c1);
    }
}

void mixerDecimator::mix(double w, const buff<complexf>& in, const buff<complexf>& out)
{
    const std::uint32_t count = std::min(in.size(), out.size());
    // With w = 0 the held phasor is neither applied nor changed.
    if (w == 0.0) {
        in.copyTo(0, count, out, 0);
        return;
    }
    auto* o = reinterpret_cast<float*>(out.data());
    oscillate(
        w, in.data(), count,
        [o](std::uint32_t g, __m128 r01, __m128 r23) {
            _mm_storeu_ps(o + 2 * g, r01);
            _mm_storeu_ps(o + 2 * g + 4, r23);
        },
        [&out](std::uint32_t n, complexf v) { out[n] = v; });
}

void mixerDecimator::mixSplit(double w, const buff<complexf>& in, const buff<complexf>& even,
                              const buff<complexf>& odd)
{
    const std::uint32_t pairs = in.size() / 2;
    // Checked before the oscillator runs, so a refused call leaves the phase where it was.
    if (even.size() < pairs || odd.size() < pairs) {
        engineLog().error("mixSplit {} pairs into {} and {}", pairs, even.size(), odd.size());
        return;
    }
    complexf* e = even.data();
    complexf* o = odd.data();
    if (w == 0.0) {
        for (std::uint32_t j = 0; j < pairs; ++j) {
            e[j] = in[2 * j];
            o[j] = in[2 * j + 1];
        }
        return;
    }
    auto* ef = reinterpret_cast<float*>(e);
    auto* of = reinterpret_cast<float*>(o);
    // The full input size is passed, not 2 * pairs, so that an unpaired last sample still advances
    // the phase.
    oscillate(
        w, in.data(), in.size(),
        [ef, of](std::uint32_t g, __m128 r01, __m128 r23) {
            // Samples g, g + 2 are even-phase, g + 1, g + 3 odd: pair j = g / 2.
            _mm_storeu_ps(ef + g, _mm_shuffle_ps(r01, r23, _MM_SHUFFLE(1, 0, 1, 0)));
            _mm_storeu_ps(of + g, _mm_shuffle_ps(r01, r23, _MM_SHUFFLE(3, 2, 3, 2)));
        },
        [e, o, pairs](std::uint32_t n, complexf v) {
            const std::uint32_t j = n / 2;
            // With 7 inputs there are 3 pairs, and sample 6 gives j = 3, which has no place.
            if (j >= pairs) return;
            ((n & 1) != 0 ? o : e)[j] = v;
        });
}

std::int32_t mixerDecimator::process(double w, const buff<complexf>& in, const buff<complexf>& out, std::int32_t D)
{
    // Must precede the division by D and the stage lookup below.
    if (!isPowerOfTwo(D)) {
        engineLog().error("mixerDecimator refuses decimation {}", D);
        return 0;
    }
    const std::uint32_t outputs = in.size() / static_cast<std::uint32_t>(D);
    if (out.size() < outputs) {
        engineLog().error("mixerDecimator output of {} for {} samples", out.size(), outputs);
        return 0;
    }
    configure(D);
    // D = 1 has no stages, so stageCount() - 1 below would wrap around.
    if (D == 1) {
        mix(w, in, out);
        return static_cast<std::int32_t>(outputs);
    }

    std::uint32_t index = stageCount() - 1;
    std::uint32_t pairs = in.size() / 2;
    {
        stage& first = stages_[index];
        reserve(first, pairs);
        // The new samples go behind the history, so the filter sees one continuous run across the
        // call boundary.
        mixSplit(w, in, first.even.slice(first.history, pairs), first.odd.slice(first.history, pairs));
    }
    for (; index > 0; --index) {
        stage& current = stages_[index];
        stage& next = stages_[index - 1];
        // A stage yields one output per pair, and these split into even and odd for the next. 64
        // inputs at D = 8 give 32, 16, then 8 pairs, and the last stage writes 8 samples.
        const std::uint32_t nextPairs = pairs / 2;
        reserve(next, nextPairs);
        const buff<complexf> A = current.even.slice(0, current.history + pairs);
        const buff<complexf> B = current.odd.slice(0, current.history + pairs);
        const buff<complexf> even = next.even.slice(next.history, nextPairs);
        const buff<complexf> odd = next.odd.slice(next.history, nextPairs);
        if (current.taps == 19) {
            decimateHalfBand19(A, B, even, odd, nextPairs);
        } else {
            decimateHalfBand11(A, B, even, odd, nextPairs);
        }
        // Only after the filter has run: this overwrites the front of the buffers that A and B
        // cover.
        keepHistory(current, pairs);
        pairs = nextPairs;
    }
    stage& last = stages_[0];
    decimateHalfBand39(last.even.slice(0, last.history + pairs), last.odd.slice(0, last.history + pairs),
                       out.slice(0, pairs));
    keepHistory(last, pairs);
    return static_cast<std::int32_t>(outputs);
}

} // namespace vc
