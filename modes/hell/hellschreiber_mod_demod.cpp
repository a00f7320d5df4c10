/*
 * Connects the Hellschreiber transmitter to the mode's step property, text queue and transmit key.
 * modulate asks the transmitter for a block, and the transmitter calls back into nextChar when it
 * needs a character. A '~' ends the transmission, and ended_ then holds further text back until
 * armTxDelay sees the key go down. On receive, the real part of the input becomes the audio.
 */
#include "modes/hell/hellschreiber_mod_demod.h"

#include <climits>
#include <cmath>

#include "core/radio/vtrx.h"
#include "frame/runtime/engine_log.h"

namespace vc {

hellschreiberModDemod::hellschreiberModDemod(std::shared_ptr<syncTask> strand) : modDemod(std::move(strand))
{
    transmitter_.setSource([this] { return nextChar(); });
    frequencyStep.onSet([this] { onStep(); });
}

void hellschreiberModDemod::onStep()
{
    const double step = frequencyStep.get();
    // generate casts 48000 / step to int and divides by the result, so it must be at least 1 and
    // below INT_MAX: a step of 60000 gives 0.8 and is refused.
    if (std::isfinite(step) && step > 0.0 && 48000.0 / step >= 1.0 && 48000.0 / step < static_cast<double>(INT_MAX)) {
        step_.store(step);
        return;
    }
    engineLog().error("hellschreiberModDemod.frequencyStep: {} refused, {} kept", step, step_.load());
    // Puts the step still in use back into the property, so that both agree.
    frequencyStep.set(step_.load(), true);
}

void hellschreiberModDemod::QueueText(std::string text, std::int32_t base)
{
    text_.replaceUnsent(text, base, "hellschreiberModDemod.QueueText");
}

buff<float> hellschreiberModDemod::demodulate(buff<complexf> iq)
{
    buff<float> audio(iq.size());
    for (std::uint32_t i = 0; i < iq.size(); ++i) audio[i] = iq[i].real();
    return audio;
}

void hellschreiberModDemod::armTxDelay(bool keyDown)
{
    if (keyDown) ended_.store(false);
}

int hellschreiberModDemod::nextChar()
{
    // Tested before take(), so text queued behind a '~' stays in the queue.
    if (ended_.load()) return ' ';
    const auto c = text_.take();
    if (!c) return ' ';
    sentChars.send(std::string(1, static_cast<char>(*c)));
    // The '~' is reported through sentChars like other characters but drawn as a space.
    if (*c == '~') {
        ended_.store(true);
        setOwnerPtt(false);
        return ' ';
    }
    return *c;
}

void hellschreiberModDemod::modulate(buff<complexf> /*mic*/, buff<complexf> out)
{
    // The step is loaded once per block, so a change takes effect at the next one.
    transmitter_.generate(out.data(), static_cast<int>(out.size()), step_.load());
}

} // namespace vc
