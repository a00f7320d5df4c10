#pragma once
// Blind correction of IQ imbalance. A receiver whose I and Q branches differ a
// little in gain and phase shows a mirror image of every signal on the other
// side of the centre frequency. The corrector removes the DC offset, gathers
// working buffers from the stream, and from 4096-point spectra of them measures
// how strongly each bin correlates with its mirror bin, once for the current
// corrections and once for corrections one small step larger. A secant step
// towards zero correlation gives a new estimate; the corrections applied are the
// mean of the last four estimates, ramped across each block so that they never
// jump.
//
// The state is a plain record owned through the pointer iqCorrectorCreate
// returns; one user makes every call on it from one thread and frees it with
// iqCorrectorDestroy. Its fields are public so that tests can follow the
// estimator's counts.
#include "dsp/buffer/buff.h"

#include <array>
#include <cstdint>
#include <memory>

namespace vc {

struct iqCorrector {
    static constexpr std::int32_t fftSize = 4096;
    static constexpr std::int32_t gatherSize = 3 * fftSize;  // working buffer, samples

    float phase = 0.0f;           // phase correction reached by the estimator
    float startPhase = 0.0f;      // phase correction at the first sample of the next block
    float amplitude = 0.0f;       // amplitude correction reached by the estimator
    float startAmplitude = 0.0f;  // amplitude correction at the first sample of the next block
    float dcI = 0.0f;
    float dcQ = 0.0f;
    float signalPower = 0.0f;     // power of the powered blocks since the accumulators were cleared
    float imagePower = 0.0f;      // spectral power in the analysed bins, weighted when a target is set
    float powerReference = 0.0f;  // decaying level a new estimate's power must reach
    std::array<float, 4> phaseHistory{};
    std::array<float, 4> amplitudeHistory{};
    std::int32_t buffersSeen = 0;         // full working buffers since the last analysed one
    std::int32_t skipBetween = 1;         // full working buffers passed over between analysed ones
    std::int32_t fillPosition = 0;        // samples in the working buffer
    std::int32_t blocksPerBuffer = 4;     // most blocks analysed per working buffer
    std::int32_t blockOverlap = 2;        // blocks advance by fftSize / blockOverlap
    std::int32_t buffersPerEstimate = 16; // an estimate needs more than this * blocksPerBuffer powered blocks
    std::int32_t blocksAccumulated = 0;   // negative while buffers are skipped after a restart
    std::int32_t historyCount = 0;
    std::int32_t historyIndex = 0;
    std::int32_t targetBin = fftSize / 2; // centre-shifted bin; the centre means no target
    std::int32_t restartPending = 0;
    // The creation values, to which a diverged estimate falls back.
    float initialPhase = 0.0f;
    float initialAmplitude = 0.0f;
    std::int32_t estimatesFormed = 0;     // estimates that passed the power gate
    std::int32_t divergenceResets = 0;    // estimates that diverged and restarted the estimator

    std::array<std::int32_t, 4> blockHasPower{};
    std::unique_ptr<complexf[]> correlation;      // mirror correlation, current corrections
    std::unique_ptr<complexf[]> correlationPlus;  // the same, corrections one step larger
    std::unique_ptr<complexf[]> gatherBuffer;
    std::unique_ptr<float[]> binPower;            // accumulated power per centre-shifted bin
    buff<complexf> windowed;                      // one corrected, windowed block
    buff<complexf> spectrum;                      // its transform
};

iqCorrector* iqCorrectorCreate(float initialPhase, float initialAmplitude);
void iqCorrectorDestroy(iqCorrector* state);

// Corrects count samples in place (count <= 0 corrects nothing).
void iqCorrectorProcess(iqCorrector* state, complexf* samples, int count);
void iqCorrectorProcessBuff(iqCorrector* state, const buff<complexf>& samples);

// Weights the image around the mirror of w (a fraction of the sample rate,
// clamped to [-0.5, +0.5]; 0 means no target) and restarts the estimation after
// two more analysed buffers. The corrections themselves are kept.
void iqCorrectorSetTarget(iqCorrector* state, float w);

// For owners that prefer a scope to the free function pair.
struct iqCorrectorDeleter {
    void operator()(iqCorrector* state) const noexcept { iqCorrectorDestroy(state); }
};
using iqCorrectorPtr = std::unique_ptr<iqCorrector, iqCorrectorDeleter>;

} // namespace vc
