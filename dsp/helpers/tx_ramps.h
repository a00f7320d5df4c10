#pragma once
// The envelope of a transmission. Key-down gives a silent lead (so that a
// mode's filter and delay settle before anything goes out) and a raised-cosine
// rise; key-up keeps the mode's tail at full level, falls along the same
// cosine and then stays silent, counting on so that its owner can tell when to
// let the radio go. Single-threaded: its owner's strand.
#include <cstdint>

#include "dsp/buffer/buff.h"

namespace vc {

class txRamps {
public:
    static constexpr std::int32_t rampLength = 512;
    static constexpr std::int32_t keyDownLead = 768;
    // The key-up counter at which the radio may be released: about 504 samples
    // of silence after the fall, time for the radio's own buffers to drain.
    static constexpr std::int32_t releaseCount = -504;

    // With `lead`, 768 silent samples before the 513-sample rise; without, the
    // rise starts at once.
    void keyDown(bool lead) noexcept;
    // `tail` samples to go before silence; the last 512 of them fall.
    void keyUp(std::int32_t tail) noexcept;
    // Ends a key-up at once, as if its tail and the silence after it had been sent.
    void finishKeyUp() noexcept;

    // Shapes `block` in place and advances the counters by its length.
    void apply(const buff<complexf>& block) noexcept;

    bool keyingDown() const noexcept { return keyDownActive_; }
    bool keyingUp() const noexcept { return keyUpActive_; }
    // The key-up has run past the release point.
    bool released() const noexcept { return keyUpActive_ && keyUpCount_ <= releaseCount; }
    std::int32_t keyDownCount() const noexcept { return keyDownCount_; }
    std::int32_t keyUpCount() const noexcept { return keyUpCount_; }

    // The rise's gain at counter c (0..512): 1 at c = 0, 0 at c = 512.
    static float riseGain(std::int32_t c) noexcept;

private:
    bool keyDownActive_ = true;
    std::int32_t keyDownCount_ = 0;
    bool keyUpActive_ = false;
    std::int32_t keyUpCount_ = 0;
};

} // namespace vc
