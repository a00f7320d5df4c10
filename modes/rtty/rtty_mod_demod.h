#pragma once
// RTTY, 45.45 baud, 170 Hz shift, ITA2. Receive reads the mark at rxFreq and the
// space 170 Hz below; decoded text goes out as newChars (and, as before, to the
// standard output), the mark/space trace as newDebug. Transmit sends the queued
// text with mark 2170 Hz and space 2000 Hz, idling on letters shifts; "~" ends
// the transmission and drops ptt, and the text after it waits for the next key-down.
//
// Threads: sets and QueueText on the global strand; demodulate and modulate on
// the transceiver's. The text ring has its own lock; the receiver and
// transmitter are touched only by the transceiver's strand.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/radio/mod_demod.h"
#include "frame/objects/async_event.h"
#include "frame/objects/callback_slot.h"
#include "frame/objects/callbacks.h"
#include "modes/keyboard/text_queue.h"
#include "modes/rtty/rtty_receiver.h"
#include "modes/rtty/rtty_transmitter.h"

namespace vc {

class RTTYModDemod : public modDemod {
public:
    static constexpr std::uint32_t traceLength = 1024;

    explicit RTTYModDemod(std::shared_ptr<syncTask> strand);

    buff<float> demodulate(buff<complexf> iq) override;
    void modulate(buff<complexf> mic, buff<complexf> out) override;
    // Key-down lets text after a "~" go out in the new transmission.
    void armTxDelay(bool keyDown) override;

    // Replaces the unsent text by text[sent − base …]; does not key the transmitter.
    void QueueText(std::string text, std::int32_t base);

    asyncEvent<std::string> sentChars;
    asyncEvent<std::string> newChars;
    asyncProperty<float> dbg1{0.0f};
    asyncProperty<float> dbg2{0.0f};
    CallbackSlot<spectrumCallback> newDebug;

private:
    int nextTxChar();
    void trace(float value);

    rtty::rttyReceiver receiver_;
    rtty::rttyTransmitter transmitter_;
    textQueue text_;
    buff<float> trace_;
    std::uint32_t traceFill_ = 0;
    // After "~" only letters shifts follow until the next key-down, even before ptt has dropped.
    std::atomic<bool> ended_{false};
};

} // namespace vc
