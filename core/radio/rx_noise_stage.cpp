/*
 * Scales audio to the reducer's range, reduces it in frames and finishes with a gain stage.
 * process calls reduce, which takes the direct path for a whole mono frame on an empty gatherer
 * and gather otherwise. fill_, frame_ and ready_ carry samples between calls, so blocks must
 * arrive in playing order.
 */
#include "core/radio/rx_noise_stage.h"

#include "frame/runtime/engine_log.h"

#include <algorithm>
#include <cmath>

namespace vc
{

namespace
{

// The reducer works at about +-32000 full scale, the chain at +-1.
constexpr float toReducer = 32000.0f;
constexpr float fromReducer = 0.00003125f;
constexpr float noiseMaxGain = 10.0f;

} // namespace

float rxNoiseStage::strengthOf(double percent) noexcept
{
    // std::clamp would let a NaN through to the reducer.
    if (std::isnan(percent)) return 80.0f;
    return static_cast<float>(std::clamp(percent, 0.0, 100.0));
}

void rxNoiseStage::reduceFrame(float *frame, float strength) noexcept
{
    for (int i = 0; i < noiseFrameSize; ++i) frame[i] *= toReducer;
    noiseReducerProcessFrame(state_.get(), frame, frame, strength);
    for (int i = 0; i < noiseFrameSize; ++i) frame[i] *= fromReducer;
}

// Swaps new samples for reduced ones at the same position. With blocks of 480, the first call
// returns 480 zeros and leaves fill_ at 480. The second adds 32, reduces the full frame, then
// hands out its first 448 samples.
void rxNoiseStage::gather(buff<float> &audio, float strength) noexcept
{
    std::uint32_t done = 0;
    while (done < audio.size()) {
        const std::uint32_t count = std::min<std::uint32_t>(audio.size() - done, noiseFrameSize - fill_);
        float *samples = audio.data() + done;
        for (std::uint32_t i = 0; i < count; ++i) {
            const float in = samples[i];
            samples[i] = ready_[fill_ + i];
            frame_[fill_ + i] = in;
        }
        fill_ += count;
        done += count;
        if (fill_ == noiseFrameSize) {
            reduceFrame(frame_.data(), strength);
            ready_ = frame_;
            fill_ = 0;
        }
    }
}

void rxNoiseStage::reduce(buff<float> &audio, bool stereo, float strength)
{
    // After one failed creation refusedLogged_ stops further attempts, so audio passes unreduced.
    if (!state_ && !refusedLogged_) {
        state_.reset(noiseReducerCreate(nullptr));
        if (!state_) {
            engineLog().error("vtrx: the noise reducer could not be made, the audio goes on unreduced");
            refusedLogged_ = true;
        }
    }
    if (stereo) {
        if (!stereoLogged_) {
            engineLog().warn("vtrx: stereo audio goes on without noise reduction");
            stereoLogged_ = true;
        }
    } else if (state_) {
        // A whole frame that arrives while fill_ is not 0 must go through gather too, or it would
        // overtake the samples waiting there.
        if (audio.size() == noiseFrameSize && fill_ == 0) {
            reduceFrame(audio.data(), strength);
        } else {
            gather(audio, strength);
        }
    }
}

buff<float> rxNoiseStage::process(buff<float> audio, bool stereo, double percent, agc &rxagc, agc &noiseAgc, bool hold,
                                  float levelDb)
{
    reduce(audio, stereo, strengthOf(percent));
    noiseAgc.Attack.set(rxagc.Attack.get(), true);
    noiseAgc.Decay.set(rxagc.Decay.get(), true);
    noiseAgc.Hang.set(rxagc.Hang.get(), true);
    noiseAgc.Volume.set(rxagc.Volume.get(), true);
    noiseAgc.MaxGain.set(noiseMaxGain, true);
    return noiseAgc.process(std::move(audio), hold, true, levelDb);
}

} // namespace vc
