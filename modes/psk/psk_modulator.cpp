/*
 * Turns characters into phase symbols and those into shaped complex samples. generate runs the
 * sample clock; at each symbol boundary nextSymbol takes the next bit, through the convolutional
 * register for QPSK, and enter picks the shapes that carry both components from the old state to
 * the new. init or setMode must run before the first generate, because they build the shape tables
 * it indexes.
 */
#include "modes/psk/psk_modulator.h"

#include <cmath>
#include <numbers>

#include "modes/psk/psk_tables.h"
#include "modes/psk/varicode.h"

namespace vc::psk {
namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr int preambleLength = 33;
constexpr int offState = 4;
// Not a turn: it selects state 0 outright, so repeated steady symbols hold a plain carrier.
constexpr int steadySymbol = 5;
// Phase states (A, B); 0-3 run a quarter turn anticlockwise each in A + jB.
constexpr int componentA[4] = {1, -1, -1, 1};
constexpr int componentB[4] = {1, 1, -1, -1};

} // namespace

void CPSKMod::init(std::int32_t sampleRate, double amplitude)
{
    amplitude_ = amplitude;
    if (sampleRate > 0 && (sampleRate != rate_ || shapesFor_ == 0)) rate_ = sampleRate;
    increment_ = twoPi * frequency_ / rate_;
    state_ = offState;
    shapeA_ = shapeB_ = zero;
    endOfWord_ = true;
    shiftRegister_ = dataRegister_ = 0;
    codeRegister_ = 0;
    sampleInSymbol_ = 0;
    phase_ = 0.0;
    setMode(code_);
}

void CPSKMod::setMode(std::int32_t code)
{
    code_ = code;
    // 48000 samples/s give 1536 samples at 31.25 baud and 384 at 125. sampleInSymbol_ is kept; if
    // it is already past a shorter symbol, the >= test in generate starts the next one at once.
    samplesPerSymbol_ = static_cast<int>(std::lround(rate_ / symbolRate(code)));
    buildShapes();
    preamble_ = preambleLength;
}

void CPSKMod::setFrequency(double hz) noexcept
{
    frequency_ = hz;
    increment_ = twoPi * hz / rate_;
}

void CPSKMod::buildShapes()
{
    const int n = samplesPerSymbol_;
    if (shapesFor_ == n) return;
    for (auto& s : shapes_) s.assign(static_cast<std::size_t>(n) + 1, 0.0);
    for (int i = 0; i <= n; ++i) {
        const double c = std::cos(std::numbers::pi * i / n);
        const auto k = static_cast<std::size_t>(i);
        shapes_[plusOne][k] = 1.0;
        shapes_[minusOne][k] = -1.0;
        shapes_[fall][k] = c;
        shapes_[rise][k] = -c;
        // Start from silence: zero until mid-symbol, then -cos climbs from 0 to 1, so the carrier
        // begins without a step.
        shapes_[halfRise][k] = i < n / 2 ? 0.0 : -c;
    }
    shapesFor_ = n;
}

int CPSKMod::ask()
{
    // The preamble uses up 33 requests before the source is asked, 1.056 s of reversals at 31.25
    // baud.
    if (preamble_ > 0) {
        --preamble_;
        return idle;
    }
    return source_ ? source_() : idle;
}

void CPSKMod::enter(int symbol)
{
    if (state_ == offState) {
        if (symbol == 0) return;
        shapeA_ = shapeB_ = halfRise;
        state_ = 0;
        return;
    }
    // State 3 plus symbol 2 gives state 1: A goes from 1 to -1 and B from -1 to 1, both crossing
    // zero mid-symbol.
    const int next = symbol == steadySymbol ? 0 : (state_ + symbol) % 4;
    const auto pick = [](int from, int to) {
        if (from == to) return from > 0 ? plusOne : minusOne;
        return from > 0 ? fall : rise;
    };
    shapeA_ = pick(componentA[state_], componentA[next]);
    shapeB_ = pick(componentB[state_], componentB[next]);
    state_ = next;
}

int CPSKMod::nextQpskBit(bool& steady)
{
    if (dataRegister_ != 0) {
        const int bit = dataRegister_ >> 15;
        dataRegister_ = static_cast<std::uint16_t>(dataRegister_ << 1);
        // Words end in a 1, so the register empties exactly with the last bit. "e", 0xC000, gives
        // 1, 1; the endOfWord_ step and the asking step then add the two separator zeros.
        if (dataRegister_ == 0) endOfWord_ = true;
        return bit;
    }
    if (endOfWord_) {
        endOfWord_ = false;
        return 0;
    }
    const int c = ask();
    if (c == carrier) steady = true;
    else if (c >= 0) dataRegister_ = varicodeTable()[static_cast<std::uint8_t>(c)];
    return 0;
}

int CPSKMod::nextSymbol()
{
    if (isQpsk(code_)) {
        // Read before the shift, so a data bit first affects the following symbol. An all-zero
        // register gives symbol 2, the reversal sent when idle.
        int symbol = qpskCodeTable[codeRegister_ & 31];
        bool steady = false;
        codeRegister_ = (codeRegister_ << 1 | static_cast<std::uint32_t>(nextQpskBit(steady))) & 31;
        return steady ? steadySymbol : symbol;
    }
    if (shiftRegister_ != 0) {
        // A 1 bit keeps the phase, a 0 bit reverses it.
        const int symbol = (shiftRegister_ & 0x8000) ? 0 : 2;
        shiftRegister_ = static_cast<std::uint16_t>(shiftRegister_ << 1);
        if (shiftRegister_ == 0) endOfWord_ = true;
        return symbol;
    }
    if (endOfWord_) {
        endOfWord_ = false;
        return 2;
    }
    const int c = ask();
    if (c == carrier) return steadySymbol;
    if (c >= 0) shiftRegister_ = varicodeTable()[static_cast<std::uint8_t>(c)];
    return 2;
}

void CPSKMod::generate(std::complex<float>* out, int count)
{
    if (out == nullptr) return;
    for (int n = 0; n < count; ++n) {
        if (sampleInSymbol_ >= samplesPerSymbol_) {
            sampleInSymbol_ = 0;
            phase_ = std::fmod(phase_, twoPi);
            enter(nextSymbol());
        }
        const auto k = static_cast<std::size_t>(sampleInSymbol_);
        const double a = shapes_[shapeA_][k], b = shapes_[shapeB_][k];
        const double c = std::cos(phase_), s = std::sin(phase_);
        // (A + jB)·e^(jφ): a turn of +90° in the states reads as symbol 1 at the receiver.
        out[n] = {static_cast<float>(amplitude_ * (a * c - b * s)), static_cast<float>(amplitude_ * (a * s + b * c))};
        phase_ += increment_;
        ++sampleInSymbol_;
    }
}

} // namespace vc::psk
