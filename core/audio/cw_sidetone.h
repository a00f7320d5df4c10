#pragma once
// The CW sidetone of an audio ring: a tone (650 Hz unless set) keyed by the
// keyer or by the radio's key report, switched with 255-sample raised-cosine
// edges so that keying does not click. The setters are called from any thread;
// `render` runs in the sound callback and computes sin and cos only while the
// tone sounds or an edge runs.
#include <atomic>
#include <cstdint>

namespace vc {

class cwSidetone {
public:
    static constexpr int edgeSamples = 255;
    static constexpr int rate = 48000;

    void setKey(bool down) noexcept { keyDown_.exchange(down ? 1 : 0); }
    void setRadioKey(bool down) noexcept { radioKey_.exchange(down ? 1 : 0); }
    void setFrequency(int hz) noexcept { frequency_.exchange(hz); }
    void setLevel(float level) noexcept { level_.exchange(level); }

    // Radians the oscillator advances per sample at `hz`.
    static float phaseStep(int hz) noexcept;

    // Puts the tone on every channel of `frames` interleaved frames: written over
    // `out` when mix is false, added to it when mix is true. Frames after a
    // key-up edge has ended are left alone.
    void render(float* out, int frames, int channels, bool mix) noexcept;

    // Samples into the current edge; edgeSamples once the edge has ended.
    int edgePosition() const noexcept { return ramp_; }

private:
    std::atomic<std::uint8_t> keyDown_{0};
    std::atomic<std::uint8_t> radioKey_{0};
    std::atomic<int> frequency_{650};
    std::atomic<float> level_{1.0f};
    // Callback only.
    std::uint8_t lastKey_ = 0;
    float phase_ = 0.0f;
    int ramp_ = edgeSamples;
};

} // namespace vc
