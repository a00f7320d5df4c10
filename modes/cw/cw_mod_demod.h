#pragma once
// Morse. Receive decodes the keyed carrier at 0 Hz of the baseband with an
// adaptive threshold and speed (published as rxwpm) and returns it as a tone at
// `freq`. Transmit is a keyer for queued text at `wpm` or a straight key
// (KeyDown/KeyUp), a baseband envelope with raised-cosine edges (hard on/off when
// the radio keys CW itself); it drives the sidetone, raises ptt when keying
// starts and drops it after swHangTime ms of nothing to send.
//
// Threads: sets, KeyDown, KeyUp and QueueText on the global strand; demodulate
// and modulate on the transceiver's. The straight key sits behind the mode's
// lock, the text in its ring's; ptt changes run on the transceiver's strand.
// `wpm`, `freq` and `sidetoneVolume` values that would break the keyer or the
// sidetone (not finite, lengths of 0 or beyond an int, a tone outside 0-24000 Hz)
// are refused with a log
// line and the last good value announced again.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/radio/mod_demod.h"
#include "frame/objects/async_event.h"
#include "frame/objects/callback_slot.h"
#include "frame/objects/callbacks.h"
#include "modes/cw/cw_decoder.h"
#include "modes/cw/cw_keyer.h"
#include "modes/keyboard/text_queue.h"

namespace vc {

class cwModDemod : public modDemod {
public:
    explicit cwModDemod(std::shared_ptr<syncTask> strand);

    buff<float> demodulate(buff<complexf> iq) override;
    void modulate(buff<complexf> mic, buff<complexf> out) override;

    void KeyDown(std::int64_t);
    void KeyUp(std::int64_t);
    // Replaces the unsent text by text[sent − base …]; keys the transmitter when it appended.
    void QueueText(std::string text, std::int32_t base);

    asyncProperty<double> freq{650.0};
    asyncProperty<double> wpm{20.0};
    asyncProperty<std::int32_t> swHangTime{200};
    asyncProperty<double> sidetoneVolume{1.0};
    asyncProperty<double> rxwpm{20.0};
    asyncEvent<std::string> sentChars;
    asyncProperty<double> dbg1{0.0};
    asyncProperty<double> dbg2{0.0};
    CallbackSlot<spectrumCallback> newDebug;
    asyncEvent<std::string> newChars;

private:
    int nextTxChar();
    void straightKey(buff<complexf>& out);
    void keyer(buff<complexf>& out, bool internal);
    void onWpm();
    void refuseUnless(asyncProperty<double>& p, bool good, std::atomic<double>& last, const char* name);

    std::mutex keyLock_;
    bool keyDown_ = false;
    std::int32_t keyRamp_ = cw::cwKeyer::rampSamples;

    cw::cwDecoder decoder_;
    cw::cwKeyer keyer_;
    textQueue text_;
    complexf tone_{1.0f, 0.0f};
    double lastSidetoneHz_ = -1.0;
    // The values in use: a refused set is stored for a moment before its hook puts
    // the last good one back, so the transceiver's strand reads these instead.
    std::atomic<double> lastWpm_{20.0};
    std::atomic<double> lastFreq_{650.0};
    std::atomic<double> lastVolume_{1.0};
};

} // namespace vc
