/*
 * Plays a synthetic DAB frame through the symbol finder and prints what it finds, taking nothing
 * from the received block but its length. The frame position and the finder's state both carry
 * over from call to call, so blocks continue the frame where the last one ended.
 */
#include "modes/dab/dab_mod_demod.h"

#include <cstdio>
#include <complex>
#include <sstream>

#include "dsp/fft/fft.h"
#include "frame/runtime/engine_log.h"
#include "modes/dab/phase_reference.h"

namespace vc {
namespace {

constexpr std::uint32_t nullLength = 2656;
constexpr std::uint32_t guardLength = 504;

buff<complexf> makeTestFrame()
{
    buff<complexf> frame(dab::prsSync::period, complexf(0.0f, 0.0f));
    buff<complexf> bins(dab::prsSync::symbolLength);
    dab::fillPhaseReference(bins);
    const buff<complexf> symbol = ifft(bins);
    // The symbol fills 3160 to 5207, and the copy of its last 504 samples goes in front of it at
    // 2656. The marker (1, 0) then sits on the first sample after the symbol, so a printed (1,0)
    // places the peak there.
    const std::uint32_t start = nullLength + guardLength;
    symbol.copyTo(0, symbol.size(), frame, start);
    frame.copyTo(start + symbol.size() - guardLength, guardLength, frame, nullLength);
    frame[start + symbol.size()] = complexf(1.0f, 0.0f);
    frame[start + symbol.size() + guardLength] = complexf(2.0f, 0.0f);
    return frame;
}

} // namespace

DABModDemod::DABModDemod(std::shared_ptr<syncTask> strand) : modDemod(std::move(strand)), frame_(makeTestFrame()) {}

buff<float> DABModDemod::demodulate(buff<complexf> iq)
{
    buff<float> audio(32, 0.0f);
    const std::uint32_t n = iq.size();
    // Refusing before the copy leaves the frame position where it was, in step with the finder.
    if (n > dab::prsSync::maxBlock) {
        engineLog().error("DABModDemod receive block of {} samples refused (at most {})", n, dab::prsSync::maxBlock);
        return audio;
    }
    buff<complexf> block(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        block[i] = frame_[framePos_];
        if (++framePos_ == frame_.size()) framePos_ = 0;
    }
    const dab::prsSync::result r = sync_.process(block);
    std::ostringstream text;
    if (r.peakInBlock) text << block[r.peakOffset] << "\r\n";
    if (r.periodEnd) text << r.bestMagnitude << "  " << r.bestPosition << "\r\n";
    if (!text.str().empty()) {
        std::fputs(text.str().c_str(), stdout);
        std::fflush(stdout);
    }
    return audio;
}

} // namespace vc
