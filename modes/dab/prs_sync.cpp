/*
 * Correlates incoming blocks with the phase reference and keeps the strongest magnitude of the
 * current period. Filter history, best value and block position persist between calls, so blocks
 * must arrive in order.
 */
#include "modes/dab/prs_sync.h"

#include <cmath>

#include "dsp/fft/fft.h"
#include "frame/runtime/engine_log.h"
#include "modes/dab/phase_reference.h"

namespace vc::dab {
namespace {

buff<complexf> matchedTaps()
{
    buff<complexf> bins(prsSync::symbolLength);
    fillPhaseReference(bins);
    // Conjugating the spectrum reverses and conjugates the symbol in time, which makes the
    // convolution a correlation with it.
    for (auto& b : bins) b = std::conj(b);
    return ifft(bins);
}

} // namespace

prsSync::prsSync() : match_(matchedTaps(), maxBlock) {}

prsSync::result prsSync::process(const buff<complexf>& block)
{
    result r;
    const std::uint32_t n = block.size();
    if (n > maxBlock) {
        engineLog().error("DAB block of {} samples refused (at most {})", n, maxBlock);
        return r;
    }
    r.accepted = true;
    buff<complexf> in = match_.inputView();
    // Clears what the view held, so a short block is not followed by old samples.
    in.fill(complexf(0.0f, 0.0f));
    block.copy(in);
    match_.process();
    const buff<complexf>& out = match_.outputView();
    for (std::uint32_t i = 0; i < n; ++i) {
        const double m = std::hypot(out[i].real(), out[i].imag());
        // The strict comparison keeps the earliest of equal peaks, and silence records none.
        if (m > bestMag_) {
            bestMag_ = m;
            bestPos_ = static_cast<std::int32_t>(blockStart_ + i);
            lastPeak_ = bestPos_;
        }
    }
    // The -1 set at a period's start matches no block.
    if (lastPeak_ >= blockStart_ && lastPeak_ < std::int64_t{blockStart_} + n) {
        r.peakInBlock = true;
        r.peakOffset = static_cast<std::uint32_t>(lastPeak_ - blockStart_);
    }
    blockStart_ += n;
    // Blocks of 512 close a period after 384 calls.
    if (blockStart_ >= period) {
        r.periodEnd = true;
        r.bestMagnitude = bestMag_;
        r.bestPosition = bestPos_;
        blockStart_ = 0;
        bestMag_ = 0.0;
        lastPeak_ = -1;
    }
    return r;
}

} // namespace vc::dab
