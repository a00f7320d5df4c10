/*
 * Turns IQ blocks into audio with the envelope detector, and microphone blocks into a carrier
 * whose level follows the speech. On transmit, chain_ shapes the block and writes its result
 * straight into the input of carrierFilter_, whose output then sets the level of each sample.
 */
#include "modes/am/am_mod_demod.h"

#include "core/audio/mic_curve.h"
#include "dsp/helpers/finite_or.h"
#include "dsp/speech/mic_kernel.h"
#include "frame/runtime/engine_log.h"

#include <cmath>

namespace vc {

namespace {
constexpr float carrierPart = 0.35355339f; // 0.5 / sqrt 2
constexpr float audioPart = 0.33941126f;   // 0.48 / sqrt 2
} // namespace

amModDemod::amModDemod(std::shared_ptr<syncTask> strand)
    : modDemod(std::move(strand)), chain_(150.0f, 3000.0f, 0.97f),
      carrierFilter_(150.0f, 3000.0f, 48000, speechChain::clipTaps, speechChain::blockSize)
{
}

buff<float> amModDemod::demodulate(buff<complexf> iq)
{
    buff<float> audio(iq.size());
    detector_.process(iq.data(), iq.size(), audio.data());
    return audio;
}

void amModDemod::modulate(buff<complexf> mic, buff<complexf> out)
{
    if (mic.size() != speechChain::blockSize || out.size() != speechChain::blockSize) {
        engineLog().error("amModDemod transmit block of {} into {} samples refused", mic.size(), out.size());
        out.fill(complexf(0.0f, 0.0f));
        return;
    }
    // micEqRevision_ starts at -1 to force a first build. The revision is stored before the
    // attempt, so a refused kernel is logged once and not retried until the curve changes again.
    if (const int revision = micCurveRevisionNow(); revision != micEqRevision_) {
        micEqRevision_ = revision;
        if (!chain_.setMicKernel(equalisedMicKernel(300.0f, 3000.0f, micCurveNow(micCurvePoints), false)))
            engineLog().error("amModDemod microphone kernel refused");
    }
    const double gain = 2.0 * finiteOr(compression.get(), 1.0);
    measureTxLevel(chain_.shape(mic, static_cast<float>(gain)));
    chain_.finish(carrierFilter_.inputView());
    carrierFilter_.process();
    const buff<complexf>& audio = carrierFilter_.outputView();
    // Audio of +1 gives parts of 0.693 and an envelope of 0.98; -1 gives 0.014 and 0.02, so within
    // that range the carrier never reaches zero or flips phase.
    for (std::uint32_t i = 0; i < out.size(); ++i) {
        const float part = carrierPart + audioPart * audio[i].real();
        out[i] = complexf(part, part);
    }
}

} // namespace vc
