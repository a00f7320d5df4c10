#pragma once
// The receive chain's noise-reduction step: a transceiver's demodulated audio
// through the noise reducer, then the noise gain stage that carries the receive
// volume in its place. The reducer is made on the first reduced block and lives
// with the stage. Blocks of other lengths than the reducer's frame are gathered
// through one frame of its own (the output then lags one more frame); stereo
// blocks (interleaved pairs) are passed on unreduced, logged once.
//
// Runs on the owning transceiver's strand only.
#include "dsp/agc/agc.h"
#include "dsp/buffer/buff.h"
#include "dsp/noise/noise_reducer.h"

#include <array>
#include <cstdint>
#include <memory>

namespace vc
{

class rxNoiseStage
{
public:
    // The reducer's percentage from a front-end value: clamped to [0, 100], NaN 80.
    static float strengthOf(double percent) noexcept;

    // audio (already through rxagc without its volume) reduced at strength percent,
    // then through noiseAgc with rxagc's attack, decay, hang and volume and a gain
    // ceiling of 10 dB. Returns a block of audio's length.
    buff<float> process(buff<float> audio, bool stereo, double percent, agc &rxagc, agc &noiseAgc, bool hold,
                        float levelDb);

    // The reducer's part alone, in place: a mono block of 512 straight through
    // (one frame late), other lengths gathered (one frame later still), stereo
    // left alone. Makes the reducer on first use.
    void reduce(buff<float> &audio, bool stereo, float strength);

private:
    void reduceFrame(float *frame, float strength) noexcept;
    void gather(buff<float> &audio, float strength) noexcept;

    struct destroy {
        void operator()(noiseReducer *r) const noexcept { noiseReducerDestroy(r); }
    };
    std::unique_ptr<noiseReducer, destroy> state_;
    // Blocks of other lengths: samples collect in frame_ while the previous
    // reduced frame, ready_, is handed out in their place.
    std::array<float, noiseFrameSize> frame_{};
    std::array<float, noiseFrameSize> ready_{};
    std::uint32_t fill_ = 0;
    bool stereoLogged_ = false;
    bool refusedLogged_ = false;
};

} // namespace vc
