#pragma once
// Recovers the 38 kHz subcarrier of a broadcast FM multiplex at 384 kHz from its
// 19 kHz pilot: a phase-locked loop whose arms are low-passed by a two-pole
// section (57 and 267 Hz), with a proportional-integral step update held within
// 19 kHz +- 25 Hz. The loop locks its phase to the pilot's sine; the subcarrier
// for a sample is 2 sin(2 phase) at the phase that sample was measured with, so
// the reference and the pilot stay aligned to the sample.
//
// Phase and step are kept in double: the loop's integrator moves the step by
// about 1e-8 radian per sample, below half a float's step at 0.31, so a float
// step never settles and the subcarrier stays some 10 degrees off for seconds.
//
// A plain value: copying it copies the loop's state.
#include <cstdint>

namespace vc {

class stereoPilot {
public:
    // For each multiplex sample x[i], out[i] = 2 sin(2 theta[i]). out may be x.
    void process(const float* x, std::uint32_t n, float* out) noexcept;
    // Back to phase 0 at the nominal 19 kHz, arms settled at 0.
    void reset() noexcept { *this = stereoPilot(); }

    // Radians per sample the loop now steps, 2 pi x 19000 / 384000 nominally.
    double step() const noexcept { return step_; }

private:
    double phase_ = 0.0;
    double step_ = 2.0 * 3.141592653589793 * 19000.0 / 384000.0;
    double error_ = 0.0;
    float i1_ = 0.0f, i2_ = 0.0f, q1_ = 0.0f, q2_ = 0.0f;
};

} // namespace vc
