/*
 * Carries voice between audio and one-sided baseband. modulate() first brings the microphone
 * filter up to date, then shapes the block, measures its level and lets the chain finish it into
 * the output. setTxFilter() changes the band, and both go through rebuildMicFilter(), which
 * records what the filter was built from.
 */
#include "modes/ssb/ssb_mod_demod.h"

#include "core/audio/mic_curve.h"
#include "dsp/design/band_pass.h"
#include "dsp/helpers/finite_or.h"
#include "dsp/speech/mic_kernel.h"
#include "frame/runtime/engine_log.h"

namespace vc {

ssbModDemod::ssbModDemod(std::shared_ptr<syncTask> strand)
    : modDemod(std::move(strand)), chain_(150.0f, 3000.0f, 0.94f)
{
}

buff<float> ssbModDemod::demodulate(buff<complexf> iq)
{
    buff<float> audio(iq.size());
    for (std::uint32_t i = 0; i < iq.size(); ++i) audio[i] = iq[i].real();
    return audio;
}

void ssbModDemod::modulate(buff<complexf> mic, buff<complexf> out)
{
    if (mic.size() != speechChain::blockSize || out.size() != speechChain::blockSize) {
        engineLog().error("ssbModDemod transmit block of {} into {} samples refused", mic.size(), out.size());
        out.fill(complexf(0.0f, 0.0f));
        return;
    }
    const bool equalise = UseMicEQ.get();
    // The curve's revision matters only while the equaliser is on. micEqualised_ starts false, so
    // with the default setting the first block builds the equalised filter.
    if (equalise != micEqualised_ || (equalise && micCurveRevisionNow() != micEqRevision_)) rebuildMicFilter(equalise);
    const double gain = 2.0 * finiteOr(compression.get(), 1.0);
    measureTxLevel(chain_.shape(mic, static_cast<float>(gain)));
    chain_.finish(out);
}

void ssbModDemod::setTxFilter(std::int32_t low, std::int32_t high)
{
    // Edges of -3100 and -50 become -3000 and -150. The stored band changes only once both checks
    // pass, so later rebuilds never use a refused one.
    const float lo = static_cast<float>(low) + 100.0f;
    const float hi = static_cast<float>(high) - 100.0f;
    if (!isDesignableBand(lo, hi, 48000) || !chain_.setClipBand(lo, hi)) {
        engineLog().error("ssbModDemod transmit edges {} {} refused", low, high);
        return;
    }
    micLow_ = lo;
    micHigh_ = hi;
    rebuildMicFilter(UseMicEQ.get());
}

void ssbModDemod::rebuildMicFilter(bool equalise)
{
    // Recorded before the filter is built, so a refusal is logged once and not again for each
    // block.
    micEqualised_ = equalise;
    if (!equalise) {
        if (!chain_.setMicBand(micLow_, micHigh_)) engineLog().error("ssbModDemod microphone band refused");
        return;
    }
    // Read before the curve: if the curve changes in between, the older number kept here makes the
    // next block rebuild.
    micEqRevision_ = micCurveRevisionNow();
    if (!chain_.setMicKernel(equalisedMicKernel(micLow_, micHigh_, micCurveNow(micCurvePoints), false)))
        engineLog().error("ssbModDemod microphone kernel refused");
}

} // namespace vc
