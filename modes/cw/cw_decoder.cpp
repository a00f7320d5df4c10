/*
 * Turns a stream of magnitudes into text in two stages. The first compares each magnitude with a
 * moving threshold and learns the unit length from mark and gap runs; the second times the
 * resulting on/off states in those units and collects dots and dashes until a gap ends the
 * character.
 */
#include "modes/cw/cw_decoder.h"

#include <algorithm>

#include "modes/cw/morse_code.h"

namespace vc::cw {

std::int32_t cwDecoder::unit() const noexcept { return std::max<std::int32_t>(1, static_cast<std::int32_t>(unit_)); }

void cwDecoder::endCharacter(std::string& text)
{
    // The element count picks a group of 32 and the bits a place in it: a dot is 32, a dash 33,
    // dot-dash 65. Indices outside the table count as unknown and add no character.
    const std::int64_t index = 32 * static_cast<std::int64_t>(count_) + bits_;
    const char c = index >= 0 && index < 256 ? morseDecodeTree()[static_cast<std::size_t>(index)] : ' ';
    if (c != ' ') {
        text.push_back(c);
        spaceSent_ = false;
    } else {
        spaceSent_ = true;
    }
    bits_ = 0;
    count_ = 0;
    if (!spaceSent_ && decoderRun_ > 5 * unit()) {
        text.push_back(' ');
        spaceSent_ = true;
    }
}

void cwDecoder::sample(double m, std::string& text)
{
    peak_ *= 0.999;
    valley_ *= 1.001;
    if (m > peak_) peak_ += (m - peak_) * 0.2;
    if (m < valley_) valley_ = m;
    const double span = peak_ - valley_;
    // Hysteresis: with peak 0.9 and valley 0, a mark starts above 0.6 and lasts until 0.45.
    const bool on = on_ ? m > peak_ - span / 2 : m > peak_ - span / 3;

    if (on == on_) {
        // Capped: a silence of days must not wrap the count.
        run_ = std::min(run_ + 1, 1 << 30);
    } else {
        if (on_ && !on && run_ > 22 && previousRun_ > 22) {
            const double ratio = static_cast<double>(run_) / previousRun_;
            // A dot after a letter gap (1:3) or a dash after an element gap (3:1) totals four
            // units. Mark 150 after gap 50 suggests 50, moving a unit of 40 to 40.5.
            if ((ratio > 0.15 && ratio < 0.45) || (ratio >= 2.0 && ratio < 4.0))
                unit_ = unit_ * 0.95 + 0.05 * static_cast<double>((run_ + previousRun_) / 4);
        }
        previousRun_ = run_;
        run_ = 0;
        on_ = on;
    }

    const std::int32_t u = unit();
    if (on != decoderOn_) {
        // A change counts only once the current run exceeds half a unit; earlier differing samples
        // are added to that run.
        if (decoderRun_ > u / 2) {
            if (!on) {
                bits_ = bits_ << 1 | (decoderRun_ >= 2 * u ? 1u : 0u);
                ++count_;
            } else if (decoderRun_ >= 2 * u) {
                endCharacter(text);
            }
            decoderOn_ = on;
            decoderRun_ = 0;
        } else {
            ++decoderRun_;
        }
    } else {
        ++decoderRun_;
        if (!on && decoderRun_ > 5 * u) {
            // Ends the last character without waiting for another mark. endCharacter reads
            // decoderRun_ for the word space, so the reset must follow it.
            endCharacter(text);
            decoderRun_ = 0;
        }
    }
}

} // namespace vc::cw
