/*
 * Produces the keying envelope one sample at a time. next() shapes the current element and, when
 * its length is used up, has nextElement() step through the pattern or fetch another character
 * from the source.
 */
#include "modes/cw/cw_keyer.h"

#include <algorithm>
#include <cmath>

#include "modes/cw/morse_code.h"

namespace vc::cw {
namespace {

constexpr double pi = 3.1415927;
constexpr std::int32_t idleStep = 6;

} // namespace

// At 20 wpm a dot is 2880 samples (60 ms) and a dash 8640. The element in progress keeps its
// length.
void cwKeyer::setWpm(double wpm) noexcept
{
    unit_ = static_cast<std::int32_t>(57600.0 / wpm);
    dash_ = static_cast<std::int32_t>(172800.0 / wpm);
}

void cwKeyer::nextElement(const source& s)
{
    if (++index_ >= pattern_.size()) {
        const int c = s ? s() : -1;
        pattern_ = c < 0 ? std::string_view("@") : morsePattern(static_cast<unsigned char>(c));
        index_ = 0;
    }
    count_ = 0;
    idleElement_ = pattern_[index_] == '@';
    switch (pattern_[index_]) {
    case '@':
        // Idle runs in steps of 6 samples, so the source is asked again soon after text arrives.
        idleSamples_ += idleStep;
        amplitude_ = 0.0;
        length_ = idleStep;
        return;
    case '.':
        amplitude_ = toneLevel;
        length_ = unit_;
        break;
    case '-':
        amplitude_ = toneLevel;
        length_ = dash_;
        break;
    default:
        amplitude_ = 0.0;
        length_ = unit_;
        break;
    }
    idleSamples_ = 0;
}

double cwKeyer::next(const source& s, bool& idle)
{
    if (count_ >= length_) nextElement(s);
    idle = idleElement_;
    const std::int32_t r = std::min(rampSamples, length_ / 2);
    const std::int32_t c = count_++;
    // A ramp of zero length would divide by zero below. A 2880-sample dot rises until sample 256
    // and falls from 2624.
    if (amplitude_ == 0.0 || r == 0) return amplitude_;
    if (c <= r) return amplitude_ * (0.5 * std::cos((r - c) * pi / r) + 0.5);
    if (c >= length_ - r) return amplitude_ * (0.5 + 0.5 * std::cos((c + r - length_) * pi / r));
    return amplitude_;
}

} // namespace vc::cw
