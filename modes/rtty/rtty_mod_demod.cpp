/*
 * Connects the RTTY receiver and transmitter to the mode's text, trace and audio. On receive,
 * demodulate feeds the receiver and publishes its characters and trace; on transmit, modulate runs
 * the transmitter, whose source is nextTxChar. ended_ holds back queued text from a "~" until
 * armTxDelay reports key-down.
 */
#include "modes/rtty/rtty_mod_demod.h"

#include "core/radio/vtrx.h"
#include "dsp/buffer/array_handle.h"

namespace vc {

RTTYModDemod::RTTYModDemod(std::shared_ptr<syncTask> strand) : modDemod(std::move(strand)), trace_(traceLength)
{
    transmitter_.setSource([this] { return nextTxChar(); });
}

void RTTYModDemod::QueueText(std::string text, std::int32_t base)
{
    text_.replaceUnsent(text, base, "RTTYModDemod.QueueText");
}

void RTTYModDemod::trace(float value)
{
    trace_[traceFill_++] = value;
    if (traceFill_ < traceLength) return;
    traceFill_ = 0;
    buff<float> full = std::move(trace_);
    // A fresh buffer takes the values that follow, so they do not land in the one awaiting
    // delivery.
    trace_ = buff<float>(traceLength);
    if (newDebug.get() == nullptr) return;
    // The handle is made when the notice runs, so a refused notice leaves nothing to free.
    queueUpdate([this, full] {
        // Read again because the callback may have been cleared since the notice was queued.
        if (const spectrumCallback callback = newDebug.get()) callback(makeArrayHandle(full), 0.0, 0.0, 0);
    });
}

buff<float> RTTYModDemod::demodulate(buff<complexf> iq)
{
    buff<float> audio(iq.size());
    for (std::uint32_t i = 0; i < iq.size(); ++i) audio[i] = iq[i].real();
    // While transmitting, the receiver is not run, so nothing is decoded and its state stands
    // still.
    if (const auto v = owner(); v && v->transmitting()) return audio;
    std::string text;
    receiver_.process(iq.data(), iq.size(), rxFreq.get(), text, [this](float value) { trace(value); });
    if (!text.empty()) newChars.send(std::move(text));
    return audio;
}

void RTTYModDemod::modulate(buff<complexf> /*mic*/, buff<complexf> out)
{
    transmitter_.generate(out.data(), static_cast<int>(out.size()));
}

void RTTYModDemod::armTxDelay(bool keyDown)
{
    if (keyDown) ended_.store(false);
}

int RTTYModDemod::nextTxChar()
{
    // Returning before take leaves the text after "~" in the queue.
    if (ended_.load()) return 0;
    const auto c = text_.take();
    if (!c) return 0;
    sentChars.send(std::string(1, static_cast<char>(*c)));
    if (*c == '~') {
        // Set before ptt is dropped, so requests that still arrive meanwhile get 0 and not the
        // next text.
        ended_.store(true);
        setOwnerPtt(false);
        return 0;
    }
    return *c;
}

} // namespace vc
