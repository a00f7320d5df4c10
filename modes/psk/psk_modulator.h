#pragma once
// PSK31/63/125 transmit, BPSK and QPSK: bytes from a character source become a
// shaped carrier of complex samples, amplitude·(A + jB)·e^(jφ). Phase reversals
// follow cosine shapes, so the signal stays within its published bandwidth.
//
// Not thread-safe: the owner calls it from one strand. The source is asked once
// per word boundary and answers a byte 0-255, idle (-3) or steady carrier (-2).
#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

namespace vc::psk {

class CPSKMod {
public:
    static constexpr int idle = -3;
    static constexpr int carrier = -2;
    using source = std::function<int()>;

    void init(std::int32_t sampleRate, double amplitude);
    // A variant code; restarts the preamble of idle reversals.
    void setMode(std::int32_t code);
    void setFrequency(double hz) noexcept;
    void setSource(source s) { source_ = std::move(s); }
    void generate(std::complex<float>* out, int count);

    double frequency() const noexcept { return frequency_; }
    std::int32_t mode() const noexcept { return code_; }

private:
    enum shape : std::uint8_t { zero, plusOne, minusOne, fall, rise, halfRise, shapeCount };

    void buildShapes();
    int nextSymbol();
    int nextQpskBit(bool& steady);
    int ask();
    void enter(int symbol);

    std::int32_t rate_ = 48000;
    double amplitude_ = 0.707;
    double frequency_ = 1500.0;
    double increment_ = 0.0;
    double phase_ = 0.0;
    std::int32_t code_ = 0;
    int samplesPerSymbol_ = 1536;
    int sampleInSymbol_ = 0;
    int state_ = 4;
    shape shapeA_ = zero;
    shape shapeB_ = zero;
    std::uint16_t shiftRegister_ = 0;
    std::uint16_t dataRegister_ = 0;
    std::uint32_t codeRegister_ = 0;
    bool endOfWord_ = true;
    int preamble_ = 0;
    source source_;
    std::array<std::vector<double>, shapeCount> shapes_;
    int shapesFor_ = 0;
};

} // namespace vc::psk
