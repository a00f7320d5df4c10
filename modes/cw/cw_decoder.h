#pragma once
// Morse receive at 1500 magnitudes per second: a peak/valley threshold with
// hysteresis, a unit estimate that follows the dot/dash and mark/gap ratios, and
// an element decoder that ignores runs shorter than half a unit.
//
// Not thread-safe: the mode calls it from the transceiver's strand.
#include <cstdint>
#include <string>

namespace vc::cw {

class cwDecoder {
public:
    static constexpr double rate = 1500.0;

    // One magnitude; decoded characters and word spaces are appended to `text`.
    void sample(double m, std::string& text);
    // Samples at 1500 Hz per unit, at least 1.
    std::int32_t unit() const noexcept;
    // Words per minute of the unit estimate (PARIS: 50 units a word).
    double wpm() const noexcept { return static_cast<double>((57600 / unit()) / 32); }

private:
    void endCharacter(std::string& text);

    double peak_ = 0.0;
    double valley_ = 1e10;
    bool on_ = false;
    std::int32_t run_ = 0;
    std::int32_t previousRun_ = 0;
    double unit_ = 40.0;
    bool decoderOn_ = false;
    std::int32_t decoderRun_ = 0;
    std::uint32_t bits_ = 0;
    std::int32_t count_ = 0;
    bool spaceSent_ = false;
};

} // namespace vc::cw
