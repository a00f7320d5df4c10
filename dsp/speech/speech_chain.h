#pragma once
// The transmit speech chain the voice modes share, for 512-sample blocks at
// 48 kHz: microphone band filter (2048 taps, carrying the equaliser), gain,
// unit-circle clipper, clip filter (1536 taps) and look-ahead limiter. The
// chain runs in two halves so that the mode can meter the level between the
// gain and the clipper.
//
// Owned by one mode and run on its transceiver's strand. Move-only, as its
// filters are.
#include "dsp/buffer/buff.h"
#include "dsp/filter/fft_filter.h"
#include "dsp/speech/look_ahead_limiter.h"

#include <cstdint>

namespace vc {

class speechChain {
public:
    static constexpr std::uint32_t blockSize = lookAheadLimiter::blockSize;
    static constexpr std::uint32_t micTaps = 2048;
    static constexpr std::uint32_t clipTaps = 1536;

    // Both filters plain band-passes over [low, high] Hz; the limiter leaves
    // unlimited samples at `limiterFactor`.
    speechChain(float low, float high, float limiterFactor);

    // Replace the microphone kernel (2048 taps) or make it the plain band-pass,
    // and move the clip filter's band. False when refused; the filter keeps its kernel.
    [[nodiscard]] bool setMicKernel(buff<complexf> taps) { return micFilter_.setKernel(std::move(taps)); }
    [[nodiscard]] bool setMicBand(float low, float high) { return micFilter_.setBand(low, high, 48000, micTaps, blockSize); }
    [[nodiscard]] bool setClipBand(float low, float high) { return clipFilter_.setBand(low, high, 48000, clipTaps, blockSize); }

    // First half: the microphone block (blockSize samples) through the band
    // filter, multiplied by `gain`. The returned view holds the result until the
    // next call; empty when `mic` is not blockSize long.
    const buff<complexf>& shape(const buff<complexf>& mic, float gain);
    // Second half, on what shape() left: clipped to the unit circle, filtered
    // and limited into `out` (blockSize samples). False when `out` is shorter.
    bool finish(const buff<complexf>& out);

    // Silence in every filter and the limiter.
    void reset();

private:
    fftFilter micFilter_;
    fftFilter clipFilter_;
    lookAheadLimiter limiter_;
    buff<complexf> none_;
};

} // namespace vc
