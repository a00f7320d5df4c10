/*
 * Turns complex samples into text in two stages. process() takes every eighth sample, mixes it
 * with two running oscillators and keeps a one-bit running sum for each tone; every 16 or 17 taken
 * samples it calls slot(). slot() reads a candidate character from the stored levels, and on every
 * 60th call picks one candidate, decodes it and appends it to the text. Oscillators, sums and
 * counters live in the object, so a stream may arrive in blocks; the index restarts at 0 in each,
 * so sampling stays even only with block lengths that are multiples of eight.
 */
#include "modes/rtty/rtty_receiver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "modes/rtty/ita2.h"

namespace vc::rtty {
namespace {

constexpr int decimation = 8; // 48000 Hz → 6000 Hz
constexpr double rate = 6000.0;
constexpr float twoPi = 2.0f * 3.1415927f;

} // namespace

void rttyReceiver::process(const std::complex<float>* iq, std::size_t count, double markHz, std::string& text,
                           const traceSink& trace)
{
    if (iq == nullptr) return;
    const double spaceHz = markHz - shiftHz;
    const std::complex<float> markStep = std::polar(1.0f, static_cast<float>(markHz * twoPi / rate));
    const std::complex<float> spaceStep = std::polar(1.0f, static_cast<float>(spaceHz * twoPi / rate));
    for (std::size_t i = 0; i < count; i += decimation) {
        std::complex<float> x = iq[i];
        // A NaN let into the running sums would never leave them, since subtracting it later gives
        // NaN again; zero takes its place.
        if (!std::isfinite(x.real()) || !std::isfinite(x.imag())) x = {};
        const std::complex<float> m = x * std::conj(markPhasor_);
        const std::complex<float> s = x * std::conj(spacePhasor_);
        if (windowFill_ < window) {
            ++windowFill_;
        } else {
            // The oldest product must leave the sum before its ring place is overwritten below.
            markSum_ -= markRing_[static_cast<std::size_t>(windowIndex_)];
            spaceSum_ -= spaceRing_[static_cast<std::size_t>(windowIndex_)];
        }
        markRing_[static_cast<std::size_t>(windowIndex_)] = m;
        spaceRing_[static_cast<std::size_t>(windowIndex_)] = s;
        markSum_ += m;
        spaceSum_ += s;
        windowIndex_ = (windowIndex_ + 1) % window;
        markPhasor_ *= markStep;
        spacePhasor_ *= spaceStep;
        if (i % traceEvery == 0 && trace) trace(std::abs(spaceSum_) - std::abs(markSum_));
        if (--countdown_ <= 0) {
            // A bit is 132 taken samples and 8 slots, 16.5 samples a slot, so 17 and 16 alternate;
            // 60 slots make 990 samples, or 7.5 bits.
            countdown_ = longSlot_ ? 17 : 16;
            longSlot_ = !longSlot_;
            slot(text);
        }
    }
    // Repeated multiplication lets rounding change the oscillators' length, so each block ends by
    // setting it back to 1.
    markPhasor_ /= std::abs(markPhasor_);
    spacePhasor_ /= std::abs(spacePhasor_);
}

void rttyReceiver::slot(std::string& text)
{
    const auto p = static_cast<std::size_t>(ringIndex_);
    markLevel_[p] = std::abs(markSum_);
    spaceLevel_[p] = std::abs(spaceSum_);
    double d[7];
    for (int k = 0; k < 7; ++k) {
        // Eight slots back is one bit back; adding ring keeps the index from going negative: 5 -
        // 48 + 128 = 85.
        const auto r = static_cast<std::size_t>((ringIndex_ - 8 * k + ring) % ring);
        d[k] = markLevel_[r] - spaceLevel_[r];
    }
    const auto [lo, hi] = std::minmax_element(d, d + 7);
    // The threshold lies midway between the extremes, so tones of unequal strength still separate:
    // -100 and 60 give -20.
    const double t = (*lo + *hi) / 2.0;
    std::uint8_t code = 0;
    // d[0] is the newest bit and d[6] the oldest: a mark as stop and a space as start both raise
    // the score, the stop counting double.
    double score = 2.0 * (d[0] - t) - (d[6] - t);
    for (int k = 1; k <= 5; ++k) {
        // The oldest data bit ends up lowest: a mark in d[5] alone gives 1, in d[1] alone 16.
        code = static_cast<std::uint8_t>(code << 1 | (d[k] > t ? 1 : 0));
        score += std::abs(d[k] - t);
    }
    auto& rec = phases_[static_cast<std::size_t>(slotIndex_)];
    rec.scores = {score, rec.scores[0], rec.scores[1]};
    rec.codes = {code, rec.codes[0]};
    if (score > bestScore_) {
        bestScore_ = score;
        bestCode_ = code;
        bestSlot_ = slotIndex_;
    }
    if (++slotIndex_ >= slots) {
        int s = bestSlot_;
        const int u = chosen_;
        int w = std::abs(s - u);
        // Slots lie on a circle: 59 and 1 differ by 58 one way but by 2 the other, and the shorter
        // way counts.
        w = std::min(w, slots - w);
        std::uint8_t c = bestCode_;
        if (w > 2) {
            const auto& rs = phases_[static_cast<std::size_t>(s)].scores;
            const auto& ru = phases_[static_cast<std::size_t>(u)].scores;
            if (rs[0] + rs[1] + rs[2] > ru[0] + ru[1] + ru[2]) {
                std::printf("%g %g %g %g %g %g   ", rs[0], rs[1], rs[2], ru[0], ru[1], ru[2]);
            } else {
                // The old alignment holds, so the character is the one it read in this period.
                c = phases_[static_cast<std::size_t>(u)].codes[0];
                s = u;
                w = 0;
            }
        }
        if (c == spaceCode) figures_ = false;
        const unsigned char ch = figures_ ? ita2Figures[c] : ita2Letters[c];
        if (ch == figuresShift) {
            figures_ = true;
        } else if (ch == lettersShift) {
            figures_ = false;
        } else {
            if (w > 2) std::printf("#%d", w);
            std::putchar(ch);
            if (ch != 0) text.push_back(static_cast<char>(ch));
        }
        // Scores can be negative, so the next period starts from far below them.
        bestScore_ = -1e15;
        slotIndex_ = 0;
        chosen_ = s;
    }
    ringIndex_ = (ringIndex_ + 1) % ring;
}

} // namespace vc::rtty
