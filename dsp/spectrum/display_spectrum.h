#pragma once
// The display spectrum of one transceiver: received blocks in, lines of 2048
// power values out, each centred where the display asks for it.
//
// A line is 2048 values of log10 of a linear power (10 * log10 is the level in
// dB; a full-scale complex tone of amplitude A in its bin reads 10 * A^2), bin 0
// at the low edge. The view decides how the blocks become lines:
// - zoom above 1 mixes the display centre to 0 Hz and decimates by the largest
//   power of two not above the zoom (the mixer takes only those), so the line
//   spans rate / factor;
// - zoom below 1 widens the line to rate / zoom: the receiver's band fills the
//   middle, the rest comes from the radio's wide-band ADC samples when it sends
//   them (2048 real samples with their Nyquist frequency), else stays empty;
// - in the foreground frames overlap by 2^speed (at most 1024), in the
//   background they do not, and blocks are skipped until about 500 ms have
//   passed since the last line;
// - above 245760 samples per second (after zoom) several frames are power
//   averaged into one line.
// The zoom is limited to 1/1024 ... max(1, rate / 48000 * 64) (a 2 MS/s receiver
// 4096, 8 and 10 MS/s 16384); 0 or NaN means 1.
//
// One owner, one thread (a transceiver's strand). Not copyable: the frame and
// the mixer's history are the stream's.
#include <cstdint>
#include <vector>

#include "dsp/buffer/buff.h"
#include "dsp/mixer/mixer_decimator.h"

namespace vc {

// What the display asks for, read once per block.
struct spectrumView {
    double zoom = 1.0;
    // Where the next frame is centred (Hz); a frame in progress keeps its centre.
    std::int64_t centre = 0;
    bool foreground = false;
    // Overlap exponent: 2^speed frames per frame length.
    std::int32_t speed = 0;
};

struct spectrumLine {
    buff<float> values; // 2048 log10 powers, a buffer of its own
    double low = 0.0;   // edges in Hz
    double high = 0.0;
};

class displaySpectrum {
public:
    static constexpr std::uint32_t frameLength = 2048;
    static constexpr std::uint32_t lineBins = 2048;
    // What a bin no signal reaches holds (log10: -20).
    static constexpr float emptyBin = 1e-20f;
    static constexpr std::int32_t backgroundPeriodMs = 500;
    static constexpr std::int32_t averagingRate = 245760;
    static constexpr std::int32_t maxOverlap = 1024;

    displaySpectrum();
    displaySpectrum(const displaySpectrum&) = delete;
    displaySpectrum& operator=(const displaySpectrum&) = delete;

    // One received block at `centre` (Hz) and `rate` (samples per second; 0 or
    // below gives nothing). Returns the lines it completed, valid until the next
    // call. A zoomed pass left with fewer samples than the zoom factor prints a
    // diagnostic line on standard output and restarts the frame; wide-band data
    // of a length other than 2048 is ignored (logged once).
    const std::vector<spectrumLine>& process(const buff<complexf>& iq, std::int64_t centre, std::int32_t rate,
                                             const buff<float>& wide, double nyquist, const spectrumView& view);

    // Restarts the frame (a new zoom); centre, averages and mixer stay.
    void reset() noexcept { fill_ = 0; }

    // The zoom the line uses for a requested one at `rate`.
    static double limitZoom(double requested, std::int32_t rate) noexcept;
    // The mixer's decimation for a limited zoom: the largest power of two <= zoom, at least 1.
    static std::int32_t zoomFactor(double zoom) noexcept;

    std::uint32_t fill() const noexcept { return fill_; }
    // The centre of the frame in progress (Hz).
    std::int64_t centre() const noexcept { return centre_; }
    const mixerDecimator& mixer() const noexcept { return mixer_; }

private:
    struct band {
        double zoom;
        std::int32_t overlap;
        std::int32_t frames;
        std::int64_t narrowCentre;
        std::int32_t narrowRate;
        double spread;
    };
    void completeFrame(const band& b, const buff<float>& wide, double nyquist, std::int64_t nextCentre);
    void fillWide(double low, double binWidth, std::int32_t binA, std::int32_t binB, const buff<float>& wide,
                  double nyquist);
    void fillNarrow(double zoom, std::int32_t binA, std::int32_t binB);

    buff<complexf> frame_;
    buff<complexf> transformed_;
    buff<complexf> wideTransformed_;
    buff<float> wideWindowed_;
    buff<float> line_;
    buff<float> average_;
    std::vector<spectrumLine> lines_;
    mixerDecimator mixer_;
    std::uint32_t fill_ = 0;
    std::int64_t centre_ = 0;
    bool centred_ = false;
    std::int64_t idleMs_ = 0;
    std::int32_t frameCount_ = 0;
    std::int32_t lastFrames_ = 1;
    bool wideLengthLogged_ = false;
};

} // namespace vc
