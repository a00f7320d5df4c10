#pragma once
// A model of the network's layout with every weight and bias zero: its output is
// known without training (every sigmoid 0.5), so reducer tests that must not
// depend on a trained set use it.
#include "dsp/noise/noise_network.h"

#include <array>
#include <cstdint>

namespace vc::test
{

inline const std::array<std::int8_t, 114 * 288> &zeroWeights()
{
    static const std::array<std::int8_t, 114 * 288> zeros{};
    return zeros;
}

inline const noiseReducerModel &zeroModel()
{
    static const fullLayer feature{zeroWeights().data(), zeroWeights().data(), 42, 24, activationTanh};
    static const recurrentLayer voice{zeroWeights().data(), zeroWeights().data(), zeroWeights().data(), 24, 24,
                                      activationRelu};
    static const recurrentLayer noise{zeroWeights().data(), zeroWeights().data(), zeroWeights().data(), 90, 48,
                                      activationRelu};
    static const recurrentLayer gain{zeroWeights().data(), zeroWeights().data(), zeroWeights().data(), 114, 96,
                                     activationRelu};
    static const fullLayer gainOut{zeroWeights().data(), zeroWeights().data(), 96, 22, activationSigmoid};
    static const fullLayer voiceOut{zeroWeights().data(), zeroWeights().data(), 24, 1, activationSigmoid};
    static const noiseReducerModel model{24, &feature, 24, &voice, 48, &noise, 96, &gain, 22, &gainOut, 1, &voiceOut};
    return model;
}

} // namespace vc::test
