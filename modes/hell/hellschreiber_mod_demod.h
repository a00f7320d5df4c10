#pragma once
// Hellschreiber-style keyboard mode: typed text is drawn column by column, each
// of a column's eight pixels at its own tone (1300 Hz down in frequencyStep
// steps). Reception is visual: the audio is the receive signal unchanged.
// "~" ends the transmission and drops ptt; what follows it waits for the next
// key-down.
//
// Threads: sets and QueueText on the global strand; demodulate and modulate on
// the transceiver's. The text ring has its own lock. A frequencyStep that is not
// finite, not above 0, or gives elements of 0 samples or beyond an int is refused
// with a log line and the last good value announced again.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/radio/mod_demod.h"
#include "frame/objects/async_event.h"
#include "modes/hell/hell_transmitter.h"
#include "modes/keyboard/text_queue.h"

namespace vc {

class hellschreiberModDemod : public modDemod {
public:
    explicit hellschreiberModDemod(std::shared_ptr<syncTask> strand);

    buff<float> demodulate(buff<complexf> iq) override;
    void modulate(buff<complexf> mic, buff<complexf> out) override;
    void armTxDelay(bool keyDown) override;

    // Replaces the unsent text by text[sent − base …]; does not key the transmitter.
    void QueueText(std::string text, std::int32_t base);

    asyncEvent<std::string> sentChars;
    asyncProperty<double> frequencyStep{30.0};

private:
    int nextChar();
    void onStep();

    hell::hellTransmitter transmitter_;
    textQueue text_;
    std::atomic<bool> ended_{false};
    std::atomic<double> step_{30.0};
};

} // namespace vc
