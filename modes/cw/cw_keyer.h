#pragma once
// The CW keyer: text becomes a baseband keying envelope at 48000 Hz, each element
// with raised-cosine edges of 256 samples (half the element when it is shorter
// than 512, so that edges never overlap), and idle time is counted for the hang.
//
// Not thread-safe: the mode calls it from the transceiver's strand.
#include <cstdint>
#include <functional>
#include <string_view>

namespace vc::cw {

class cwKeyer {
public:
    static constexpr int rampSamples = 256;
    static constexpr double toneLevel = 0.95;

    // The next byte to key, or -1 when nothing waits.
    using source = std::function<int()>;

    // Element lengths of (int)(57600/wpm) and (int)(172800/wpm) samples; the
    // caller checks that both fit an int and are at least 1.
    void setWpm(double wpm) noexcept;
    // The next sample's level, 0 to 0.95. `idle` is set while nothing is keyed.
    double next(const source& s, bool& idle);
    // Milliseconds keyed idle since the last element.
    std::int64_t idleMs() const noexcept { return idleSamples_ * 1000 / 48000; }
    void clearIdle() noexcept { idleSamples_ = 0; }

private:
    void nextElement(const source& s);

    std::int32_t unit_ = 2880;
    std::int32_t dash_ = 8640;
    std::string_view pattern_ = "@";
    std::size_t index_ = 0;
    double amplitude_ = 0.0;
    std::int32_t length_ = 0;
    std::int32_t count_ = 0;
    std::int64_t idleSamples_ = 0;
    bool idleElement_ = true;
};

} // namespace vc::cw
