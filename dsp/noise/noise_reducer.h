#pragma once
// Frame-by-frame noise reduction of 48 kHz audio by a small recurrent network:
// 22 band gains and a pitch comb filter applied in the frequency domain, then
// overlap-add. The output lags the input by one frame (512 samples).
//
// Samples are at the reducer's scale: full scale about +-32000 (the receive chain
// scales by 32000 around the call). A reducer belongs to one thread at a time;
// any number of reducers run in parallel, and they share only read-only tables
// and models.
#include "dsp/noise/noise_reducer_state.h"

namespace vc
{

// The model trained for this engine (noise_model_builtin.cpp); never freed.
extern const noiseReducerModel noiseReducerBuiltInModel;

// A new reducer over model (the built-in model when null), its memories zeroed.
// Returns null, with a log line, when the model's layer sizes or arrays do not fit
// the network, or when memory runs out.
noiseReducer *noiseReducerCreate(const noiseReducerModel *model);

// Frees a reducer from noiseReducerCreate; null is ignored.
void noiseReducerDestroy(noiseReducer *state) noexcept;

// output[0 ... 511] := the reduced frame before input[0 ... 511] (both may be the
// same array). strength is a percentage clamped to [0, 100], 100 applying the
// network's gains as they are and 0 none; NaN means 80. Returns the voice
// probability in [0, 1], 0 for a silent frame (which still advances the buffers
// and the pitch but not the network).
float noiseReducerProcessFrame(noiseReducer *state, float *output, const float *input, float strength) noexcept;

} // namespace vc
