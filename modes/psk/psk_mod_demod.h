#pragma once
// PSK31/63/125, BPSK and QPSK. Receive watches the whole passband: 66 detectors
// run on every 64 ms block, sixty placed on the signals a spectrum search finds
// (30 PSK31, 30 PSK63), six following rxFreq, one per variant. The primary
// detector's text is the mode's own, its frequency drives rxFreq and txFreq,
// and its variant is the one transmitted. Receive audio is the signal unchanged.
//
// Threads: property sets, the hooks and QueueText run on the global strand;
// demodulate, modulate and armTxDelay on the transceiver's. Both take the mode's
// lock, which guards the detectors' cores, the modulator and the receive state.
// A primaryDetector that names no prepared detector of `dets`, or a mode that is
// none of the six codes, is refused with a log line: the previous value is kept
// and announced.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/radio/mod_demod.h"
#include "frame/objects/async_collection.h"
#include "frame/objects/async_event.h"
#include "frame/runtime/value_label_item.h"
#include "modes/keyboard/text_queue.h"
#include "modes/psk/psk_detector.h"
#include "modes/psk/psk_modulator.h"
#include "modes/psk/psk_signal_search.h"

namespace vc {

class PskModDemod : public modDemod {
public:
    static constexpr std::int32_t detectorCount = 66;
    static constexpr std::int32_t searchDetectors = 60;

    explicit PskModDemod(std::shared_ptr<syncTask> strand);

    buff<float> demodulate(buff<complexf> iq) override;
    void modulate(buff<complexf> mic, buff<complexf> out) override;
    void armTxDelay(bool keyDown) override;

    // Replaces the unsent text by text[sent − base …]; does not key the transmitter.
    void QueueText(std::string text, std::int32_t base);

    // The detector that follows rxFreq for a variant code (60-65), 0 for any other code.
    static std::int32_t tunedDetector(std::int32_t code) noexcept;

    asyncProperty<std::int32_t> sigLevel{0};
    asyncProperty<std::int32_t> primaryDetector{60};
    asyncCollection<ValueLabelItem> Modes;
    asyncProperty<std::int32_t> mode{0};
    asyncEvent<std::string> newChars;
    asyncCollection<PskDetector> dets;
    asyncEvent<std::string> sentChars;

private:
    void createDetector(std::int32_t code, std::int32_t hz);
    void processBlock();
    void assign(const std::vector<psk::signalCandidate>& found, std::size_t first, std::size_t count,
                const std::vector<std::shared_ptr<PskDetector>>& list);
    int nextTxChar();
    void onRxFreq();
    void onMode();
    void onPrimary();

    std::recursive_mutex lock_;
    std::array<float, psk::signalSearch::blockSize> block_{};
    std::size_t fill_ = 0;
    int decimation_ = 0;
    double peak_ = 1.0;
    psk::signalSearch search_;
    int refresh_ = 0;

    psk::CPSKMod modulator_;
    textQueue text_;
    std::int32_t holdOff_ = 0;
    // After "~" only carrier follows until the next key-down, once the
    // postamble of idle reversals has let the receivers finish the last
    // character (BPSK needs its second separator zero, QPSK its decoder's depth).
    bool ended_ = false;
    std::int32_t postamble_ = 0;

    std::int32_t lastPrimary_ = 60;
    std::int32_t lastMode_ = 0;
    std::int32_t lastRxFreq_ = 1500;
};

} // namespace vc
