#pragma once
// The comms loop's software gain control: every window of a little over 200 ms
// of samples, the radio's gain steps 1 dB down when the window's peak came
// near full scale, 1 dB up when it stayed low, within the device's limits.
// Comms thread only.
#include <cstdint>

namespace vc {

class gainWindow {
public:
    static constexpr std::int64_t windowMs = 200;
    static constexpr double highPeak = 0.95;
    static constexpr double lowPeak = 0.4;

    // Counts `n` samples whose batch peak was `batchPeak` (fraction of full
    // scale). True when the window closed; its peak is then in closedPeak() and
    // a new window begins. A rate of 0 or below closes nothing.
    bool add(std::int64_t n, double batchPeak, std::int32_t sampleRate) noexcept;
    double closedPeak() const noexcept { return closedPeak_; }

    // The gain after a closed window of peak `peak`: one step, or none at a limit.
    static std::int32_t nextGain(bool agc, double peak, std::int32_t gain, std::int32_t minGain,
                                 std::int32_t maxGain) noexcept;

private:
    std::int64_t count_ = 0;
    double peak_ = 0.0;
    double closedPeak_ = 0.0;
};

} // namespace vc
