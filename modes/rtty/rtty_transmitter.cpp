/*
 * Produces the keyed tone sample by sample from bytes pulled out of the source. generate() counts
 * down the samples of the current bit, then the bits of the frame, and calls nextCharacter() when
 * both run out. The initial counters make the very first sample fetch a character.
 */
#include "modes/rtty/rtty_transmitter.h"

#include <cmath>
#include <numbers>

#include "modes/rtty/ita2.h"

namespace vc::rtty {

rttyTransmitter::rttyTransmitter()
    : mark_(std::polar(1.0, 2.0 * std::numbers::pi * markHz / 48000.0)),
      space_(std::polar(1.0, 2.0 * std::numbers::pi * spaceHz / 48000.0))
{
    tone_ = mark_;
}

void rttyTransmitter::nextCharacter()
{
    const auto& table = ita2EncodeTable();
    const int c = source_ ? source_() : 0;
    const std::int32_t entry = table[static_cast<std::uint8_t>(c == 0 ? lettersShift : c)];
    // An entry holds the case class in bits 0 and 1, the start bit in bit 2 and the five-bit code
    // from bit 3.
    const int cls = entry & 3;
    const int code = (entry >> 3) & 31;
    bitIndex_ = 6;
    samplesLeft_ = bitSamples;
    tone_ = space_;
    if (cls == either || cls == (figures_ ? figures : letters)) {
        frame_ = entry >> 2;
    } else {
        figures_ = cls == figures;
        // Two frames of seven bits go out as one: the shift in bits 0 to 6, the character from bit
        // 7. Indexes 7 and 0 are their stop bits.
        bitIndex_ = 13;
        frame_ = ((entry & ~3) << 5) | (table[figures_ ? figuresShift : lettersShift] >> 2);
    }
    // Receivers unshift on a space and on every letters shift; a figures shift sent as text shifts them up.
    if (code == spaceCode || code == lettersShiftCode) figures_ = false;
    else if (code == figuresShiftCode) figures_ = true;
}

void rttyTransmitter::generate(std::complex<float>* out, int count)
{
    if (out == nullptr) return;
    for (int n = 0; n < count; ++n) {
        if (--samplesLeft_ <= 0) {
            if (--bitIndex_ < 0) {
                nextCharacter();
            } else {
                frame_ >>= 1;
                tone_ = (frame_ & 1) ? mark_ : space_;
                samplesLeft_ = bitIndex_ == 0 || bitIndex_ == 7 ? stopSamples : bitSamples;
            }
        }
        // Both tones turn the same phasor, so a bit change alters its speed and never makes its
        // phase jump.
        phasor_ *= tone_;
        out[n] = {static_cast<float>(0.95 * phasor_.real()), static_cast<float>(0.95 * phasor_.imag())};
    }
    phasor_ /= std::abs(phasor_);
}

} // namespace vc::rtty
