#pragma once
// Gain control, squelch gate and volume for blocks of 48 kHz audio. Each block is
// handled in one of three ways chosen by its parameters: a fixed manual gain
// (not enabled), a squelch gate with volume (squelch above -180 dB), or a
// peak-following automatic gain with attack, hang and decay.
//
// The automatic gain aims, per block, at the factor that brings the block's own
// peak to 1/1.2; a silent block aims at 200. It moves towards that target with
// the attack coefficient when it must fall and, once the hang after the last
// reduction has run out, with the decay coefficient when it may rise; the
// ceiling is MaxGain.
//
// Parameters come from the front end without range limits, so they are made safe
// once per block: a NaN parameter means its default, the coefficients stay within
// [0, 1] (a negative time constant would make the loop diverge), every gain is
// held finite, and the hang in samples saturates. No parameter value can produce
// an infinite or NaN sample from finite input.
//
// The state is two plain values, so a copy is a stage of its own, independent of
// the original from then on.
#include "dsp/agc/agc_parameters.h"
#include "dsp/buffer/buff.h"

#include <cstdint>

namespace vc {

class agcStage {
public:
    static constexpr float sampleRate = 48000.0f;
    static constexpr double initialGain = 200.0;

    // Processes min(in.size(), out.size()) samples from in to out; the two may be
    // the same buffer.
    void process(const buff<float>& in, const buff<float>& out, const agcParameters& parameters,
                 agcBlockOptions options);

    // Back to the state of a new stage: gain 200, no hang.
    void reset() noexcept;

    double currentGain() const noexcept { return currentGain_; }
    std::int32_t hangCount() const noexcept { return hangCount_; }

private:
    void automaticGain(const float* in, float* out, std::uint32_t n, const agcParameters& p, float volume);

    double currentGain_ = initialGain;
    std::int32_t hangCount_ = 0;
};

} // namespace vc
