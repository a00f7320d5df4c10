#include "dsp/spectrum/display_spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dsp/design/windows.h"
#include "dsp/fft/fft.h"
#include "dsp/kernels/kernels.h"
#include "frame/runtime/engine_log.h"

namespace vc {

namespace {

constexpr std::uint32_t N = displaySpectrum::frameLength;
constexpr std::uint32_t wideHalf = N / 2; // bins of the 2048-point real transform up to Nyquist
constexpr float powerFloor = 1e-37f;

// A display bin index from a double that may lie far outside the line: kept
// within a range an int holds, so the cast is defined.
std::int32_t toBin(double x) noexcept
{
    if (!(x > -1e7)) return -10000000;
    if (x > 1e7) return 10000000;
    return static_cast<std::int32_t>(x);
}

// 2^speed, within 1 ... maxOverlap: a large speed would overflow the shift and
// an overlap above the frame length would make the hop 0.
std::int32_t overlapOfSpeed(std::int32_t speed) noexcept
{
    if (speed <= 0) return 1;
    if (speed >= 10) return displaySpectrum::maxOverlap;
    return 1 << speed;
}

} // namespace

displaySpectrum::displaySpectrum()
    : frame_(N, complexf{}), transformed_(N), wideTransformed_(wideHalf), wideWindowed_(N), line_(lineBins),
      average_(lineBins, 0.0f)
{}

double displaySpectrum::limitZoom(double requested, std::int32_t rate) noexcept
{
    std::int64_t maxZoom = std::int64_t{rate / 48000} * 512;
    if (rate == 2000000) maxZoom = 32768;
    if (rate == 8000000 || rate == 10000000) maxZoom = 131072;
    // Below 48 kHz the table gives 0: no zoom in, but never a zero span.
    const double cap = std::max(1.0, 0.125 * static_cast<double>(maxZoom));
    if (!(requested > 0.0)) return 1.0;
    return std::clamp(requested, 1.0 / 1024.0, cap);
}

std::int32_t displaySpectrum::zoomFactor(double zoom) noexcept
{
    std::int32_t factor = 1;
    while (factor < (1 << 30) && 2.0 * factor <= zoom) factor *= 2;
    return factor;
}

const std::vector<spectrumLine>& displaySpectrum::process(const buff<complexf>& iq, std::int64_t centre,
                                                          std::int32_t rate, const buff<float>& wide, double nyquist,
                                                          const spectrumView& view)
{
    lines_.clear();
    if (rate <= 0 || iq.empty()) return lines_;
    if (!centred_) {
        centre_ = view.centre;
        centred_ = true;
    }
    const double zoom = limitZoom(view.zoom, rate);
    if (!view.foreground) {
        idleMs_ += static_cast<std::int64_t>(std::uint64_t{iq.size()} * 1000u / static_cast<std::uint32_t>(rate));
        if (idleMs_ < backgroundPeriodMs - 2048000 / rate) return lines_;
    }
    const bool zoomed = zoom > 1.0;
    const std::int32_t zoomI = zoomed ? zoomFactor(zoom) : 1;
    const std::int32_t frames = std::max(1, (rate / zoomI) / averagingRate);
    // A sum begun for another count would be divided by the wrong one.
    if (frames != lastFrames_) frameCount_ = 0;
    lastFrames_ = frames;
    const std::int32_t speed = overlapOfSpeed(view.speed);
    const bool wideOk = wide.empty() || wide.size() == N;
    if (!wideOk && !wideLengthLogged_) {
        engineLog().error("display spectrum ignores wide-band blocks of {} samples", wide.size());
        wideLengthLogged_ = true;
    }
    const buff<float> usableWide = wideOk ? wide : buff<float>();

    buff<complexf> rest = iq;
    while (!rest.empty()) {
        const std::uint32_t size = rest.size();
        const std::uint32_t free = N - fill_;
        std::uint32_t count = 0;
        band b{zoom, 1, frames, centre, rate, 1.0};
        if (zoomed) {
            b.overlap = view.foreground
                            ? std::min(maxOverlap, static_cast<std::int32_t>(std::max(1.0, speed * zoom * 0.5)))
                            : 1;
            const auto factor = static_cast<std::uint32_t>(zoomI);
            const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, std::uint64_t{free} * factor));
            count = n / factor;
            const double w =
                2.0 * 3.1415927 * (static_cast<double>(centre) - static_cast<double>(centre_)) / rate;
            if (count > 0) mixer_.process(w, rest.slice(0, factor * count), frame_.slice(fill_, count), zoomI);
            b.narrowCentre = std::abs(w) < 3.14 ? centre_ : centre;
            b.narrowRate = rate / zoomI;
        } else {
            // The window goes on when the frame is transformed, so frames carried
            // over by the overlap are windowed once, where they then sit.
            count = std::min(free, size);
            b.overlap = view.foreground ? speed : 1;
            rest.copyTo(0, count, frame_, fill_);
            b.spread = zoom;
        }
        fill_ += count;
        if (fill_ >= N) completeFrame(b, usableWide, nyquist, view.centre);
        const std::uint32_t consumed = static_cast<std::uint32_t>(zoomI) * count;
        if (consumed == 0) {
            std::printf("%g  %u %u ############\n", zoom, free, count);
            fill_ = 0;
            return lines_;
        }
        rest = rest.slice(consumed, size - consumed);
    }
    return lines_;
}

void displaySpectrum::completeFrame(const band& b, const buff<float>& wide, double nyquist, std::int64_t nextCentre)
{
    multiplyComponentsInto(frame_, spectrumWindowPairs(), transformed_);
    fftForward(transformed_, transformed_);

    const double C = static_cast<double>(centre_);
    const double halfSpan = static_cast<double>(b.narrowRate / 2) / b.spread;
    const double low = C - halfSpan;
    const double high = C + halfSpan;
    const double binWidth = (high - low) / lineBins;
    const double a = static_cast<double>(b.narrowCentre) - static_cast<double>(b.narrowRate / 2);
    const double bEdge = static_cast<double>(b.narrowCentre) + static_cast<double>(b.narrowRate / 2);
    const std::int32_t binA = toBin((a - low) / binWidth);
    const std::int32_t binB = toBin((bEdge - low) / binWidth);

    line_.fill(emptyBin);
    if (b.zoom < 1.0 && !wide.empty()) fillWide(low, binWidth, binA, binB, wide, nyquist);
    if (binA < static_cast<std::int32_t>(lineBins) && binB > 0) fillNarrow(b.zoom, binA, binB);

    const std::int32_t c = frameCount_++;
    if (b.frames > 1 && c < b.frames) {
        if (c == 0) {
            line_.copy(average_);
        } else {
            addInto(average_, line_, average_);
        }
    }
    if (frameCount_ >= b.frames) {
        buff<float> out(lineBins);
        if (b.frames > 1) {
            scaleInto(average_, 1.0f / static_cast<float>(frameCount_), out);
        } else {
            line_.copy(out);
        }
        log10Buff(out);
        frameCount_ = 0;
        lines_.push_back({std::move(out), low, high});
        // Counted from the last line, not the last frame: an averaged background
        // line would otherwise wait half a second for each of its frames.
        idleMs_ = 0;
    }

    centre_ = nextCentre;
    const std::uint32_t hop = N / static_cast<std::uint32_t>(b.overlap);
    frame_.copyTo(hop, N - hop, frame_, 0);
    fill_ = N - hop;
}

void displaySpectrum::fillWide(double low, double binWidth, std::int32_t binA, std::int32_t binB,
                               const buff<float>& wide, double nyquist)
{
    multiplyInto(wide, spectrumWindow(), wideWindowed_);
    fftForwardReal(wideWindowed_, wideTransformed_);
    // The real transform of 2048 samples spans 0 ... Nyquist in 1024 bins; a real
    // tone of amplitude A has |X| = A * 1024 there, so it reads 10 * A^2 as a
    // complex one does in the narrow band.
    const float wideScale = 10.0f / static_cast<float>(wideHalf * wideHalf);
    const auto put = [&](std::int32_t i) {
        const double f = low + i * binWidth;
        const double k = nyquist > 0.0 ? f * wideHalf / nyquist : -1.0;
        if (!(k >= 0.0 && k < wideHalf)) return; // below 0 Hz, above Nyquist or no Nyquist: empty
        const complexf x = realSpectrumBin(wideTransformed_, static_cast<std::uint32_t>(k), N);
        line_[static_cast<std::uint32_t>(i)] = std::norm(x) * wideScale + powerFloor;
    };
    const auto last = static_cast<std::int32_t>(lineBins) - 1;
    if (binA > 0)
        for (std::int32_t i = 0; i <= std::min(binA - 1, last); ++i) put(i);
    if (binB < last)
        for (std::int32_t i = std::max(binB + 1, 0); i <= last; ++i) put(i);
}

void displaySpectrum::fillNarrow(double zoom, std::int32_t binA, std::int32_t binB)
{
    const buff<float> power = powerScaled(transformed_, 10.0f / (static_cast<float>(N) * static_cast<float>(N)));
    const auto last = static_cast<std::int32_t>(lineBins) - 1;
    // Below zoom 1 a display bin covers 1 / zoom transform bins; the offset from
    // the band's low edge in transform bins follows the display bin exactly, so
    // the band lines up whether it starts inside the line or left of it and
    // whatever the zoom.
    const std::int32_t first = std::clamp(binA, 0, last);
    const std::int32_t end = std::clamp(binB, 0, last);
    if (zoom >= 1.0) {
        // One transform bin per display bin: an index shift, kept in whole numbers.
        for (std::int32_t i = first; i <= end; ++i) {
            const std::int32_t j = i - binA;
            if (j < 0 || j > static_cast<std::int32_t>(N)) continue;
            line_[static_cast<std::uint32_t>(i)] = power[(static_cast<std::uint32_t>(j) + N / 2) % N];
        }
        return;
    }
    const double perBin = 1.0 / zoom;
    for (std::int32_t i = first; i <= end; ++i) {
        const double offset = static_cast<double>(i - binA) * perBin;
        if (!(offset >= 0.0 && offset <= N)) continue;
        // The band's low edge is -rate / 2, which is transform bin N / 2; N wraps to it again.
        const std::uint32_t j = static_cast<std::uint32_t>(offset);
        line_[static_cast<std::uint32_t>(i)] = power[(j + N / 2) % N];
    }
}

} // namespace vc
