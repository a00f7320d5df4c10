/*
 * Produces the transmit signal sample by sample, as a state machine over elements, columns and
 * characters. When countdown_ runs out, the next element begins: its row sets the tone, its glyph
 * bit the amplitude, and the old tone moves to the previous fields to fade out. The position is
 * kept in members, so an element may span two calls.
 */
#include "modes/hell/hell_transmitter.h"

#include <cmath>

#include "modes/hell/hell_font.h"

namespace vc::hell {
namespace {

constexpr double pi = 3.1415927;
constexpr double topHz = 1300.0;

} // namespace

void hellTransmitter::generate(std::complex<float>* out, int count, double step)
{
    if (out == nullptr) return;
    const int length = static_cast<int>(48000.0 / step);
    for (int n = 0; n < count; ++n) {
        if (countdown_ > 0) {
            --countdown_;
        } else {
            rowMask_ <<= 1;
            countdown_ = length;
            if (row_ == 0) {
                row_ = 7;
                const int width = hellFont[static_cast<std::size_t>(glyph_)].width;
                // Column 5 is the blank one; a glyph of width 3 then draws columns 4, 3 and 2
                // before the next byte is fetched.
                if (column_ > 5 - width) {
                    --column_;
                } else {
                    column_ = 5;
                    const int c = (source_ ? source_() : ' ') - 32;
                    // Codes outside 32 to 127 draw glyph 0, the entry for a space, which keeps the
                    // table index in range.
                    glyph_ = c >= 0 && c < 96 ? c : 0;
                }
                columnBits_ = column_ <= 4 ? hellFont[static_cast<std::size_t>(glyph_)].columns[static_cast<std::size_t>(4 - column_)] : 0;
                rowMask_ = 1;
            } else {
                --row_;
            }
            previousStep_ = currentStep_;
            previousOsc_ = currentOsc_;
            previousAmp_ = currentAmp_;
            currentAmp_ = (columnBits_ & rowMask_) ? 1.0 : 0.0;
            currentStep_ = std::polar(1.0, 2.0 * pi * (topHz - row_ * step) / 48000.0);
        }
        // At countdown_ = length the new tone has weight 0 and the old 0.9, at 0 the reverse. The
        // weights add up to 0.9 throughout, so two lit pixels in a row show no dip in their summed
        // weight.
        const double a1 = 0.45 * currentAmp_ * (1.0 + std::cos(pi * countdown_ / length));
        const double a2 = 0.45 * previousAmp_ * (1.0 + std::cos(pi * (countdown_ - length) / length));
        // The phasor turns on from its last angle, so a change of tone causes no phase jump.
        currentOsc_ *= currentStep_;
        previousOsc_ *= previousStep_;
        const std::complex<double> z = previousOsc_ * a2 + currentOsc_ * a1;
        out[n] = {static_cast<float>(z.real()), static_cast<float>(z.imag())};
    }
    currentOsc_ /= std::abs(currentOsc_);
    previousOsc_ /= std::abs(previousOsc_);
}

} // namespace vc::hell
