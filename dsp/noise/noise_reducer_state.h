#pragma once
// The noise reducer's memory between frames (about 19 kB): what the feature step
// and the frame step carry over. Owned through noiseReducerCreate /
// noiseReducerDestroy; one thread at a time.
#include "dsp/noise/noise_network.h"
#include "dsp/noise/noise_pitch.h"
#include "dsp/noise/noise_spectrum.h"

#include <array>
#include <cstdint>

namespace vc
{

constexpr int noiseCepstrumMemory = 8;

struct noiseReducer {
    std::array<float, noiseFrameSize> previousFrame{}; // high-passed
    std::array<float, noiseCepstrumMemory * noiseBands> cepstrumHistory{};
    std::int32_t cepstrumSlot = 0; // next row of cepstrumHistory
    std::array<float, noiseFrameSize> overlapTail{};
    std::array<float, pitchHistorySize> pitchHistory{}; // high-passed, newest last
    float previousPitchGain = 0.0f;
    std::int32_t previousPitchPeriod = 0;
    std::array<float, 2> highPassState{};
    noiseBandValues previousBandGains{};
    noiseReducerNetworkState network;
};

} // namespace vc
