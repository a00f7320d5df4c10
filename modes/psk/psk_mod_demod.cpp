/*
 * Runs the PSK mode in both directions. On receive, demodulate() takes the real part of the IQ as
 * audio, thins it to 8000 Hz and fills blocks; processBlock() searches each block for signals,
 * moves idle detectors onto them and lets every prepared detector decode. On transmit, modulate()
 * runs the modulator, which fetches its symbols from nextTxChar(). The property handlers keep
 * frequency, variant and primary detector in agreement. Both directions and the handlers share
 * their state under lock_.
 */
#include "modes/psk/psk_mod_demod.h"

#include <algorithm>
#include <cmath>

#include "core/radio/vtrx.h"
#include "frame/runtime/engine_log.h"
#include "modes/psk/psk_tables.h"

namespace vc {
namespace {

constexpr int decimationFactor = 6; // 48000 Hz → 8000 Hz
constexpr std::int32_t holdOffSamples = 48000;
// Idle symbols between "~" and the carrier: past the Viterbi decision depth
// (20) and the code register (5) of QPSK; about a second of PSK31, well inside
// the two seconds of key-up tail.
constexpr std::int32_t postambleSymbols = 32;
constexpr std::int32_t detectorRate = 8000;
constexpr int maxCharsPerBlock = 10;
// refresh_ runs from 0 to 10, so values are published every eleventh block.
constexpr int refreshBlocks = 10;
constexpr std::int32_t tuneLimitHz = detectorRate / 2;

} // namespace

// These indexes depend on the order in which the constructor fills dets: 60 search detectors
// first, then one per variant. Change both together.
std::int32_t PskModDemod::tunedDetector(std::int32_t code) noexcept
{
    switch (code) {
    case psk::psk31: return 60;
    case psk::psk63: return 61;
    case psk::psk125: return 62;
    case psk::qpsk31: return 63;
    case psk::qpsk63: return 64;
    case psk::qpsk125: return 65;
    default: return 0;
    }
}

PskModDemod::PskModDemod(std::shared_ptr<syncTask> strand) : modDemod(std::move(strand))
{
    txTailSamples = 96000;
    for (const std::int32_t code : {psk::psk31, psk::psk63, psk::psk125, psk::qpsk31, psk::qpsk63, psk::qpsk125})
        Modes.add(std::make_shared<ValueLabelItem>(this->strand(), code, psk::modeName(code)));
    // Thirty PSK31 detectors land at 0 to 29 and thirty PSK63 ones at 30 to 59, the ranges
    // processBlock() passes to assign().
    for (const std::int32_t code : {psk::psk31, psk::psk63})
        for (std::int32_t hz = 100; hz <= 3000; hz += 100) createDetector(code, hz);
    for (const std::int32_t code : {psk::psk31, psk::psk63, psk::psk125, psk::qpsk31, psk::qpsk63, psk::qpsk125})
        createDetector(code, 1500);
    rxFreq.set(1500, true);
    modulator_.setFrequency(1500.0);
    modulator_.setMode(psk::psk31);
    modulator_.init(48000, 0.707);
    // nextTxChar() takes no lock itself, because modulate() already holds lock_ while generate()
    // runs.
    modulator_.setSource([this] { return nextTxChar(); });
    rxFreq.onSet([this] { onRxFreq(); });
    mode.onSet([this] { onMode(); });
    primaryDetector.onSet([this] { onPrimary(); });
}

void PskModDemod::createDetector(std::int32_t code, std::int32_t hz)
{
    auto d = std::make_shared<PskDetector>(strand());
    // configure() must precede init(). A new core already stands at 1500 Hz, so for that frequency
    // setFrequency() changes nothing.
    d->core.configure(code);
    d->core.init(detectorRate);
    d->Mode.set(psk::modeName(code), true);
    d->core.setFrequency(hz);
    d->core.reset();
    d->activity.set(0, true);
    d->freq.set(hz, true);
    d->hold = 0;
    dets.add(std::move(d));
}

void PskModDemod::QueueText(std::string text, std::int32_t base)
{
    text_.replaceUnsent(text, base, "PskModDemod.QueueText");
}

buff<float> PskModDemod::demodulate(buff<complexf> iq)
{
    buff<float> audio(iq.size());
    for (std::uint32_t i = 0; i < iq.size(); ++i) audio[i] = iq[i].real();
    // While transmitting the audio is still returned but nothing is decoded; a partly filled block
    // waits for the next reception.
    if (const auto v = owner(); v && v->transmitting()) return audio;
    std::lock_guard guard(lock_);
    for (std::uint32_t i = 0; i < audio.size(); ++i) {
        // The counter lives on between calls, so buffers need not be a multiple of six samples
        // long.
        if (decimation_ == 0) {
            const float x = std::isfinite(audio[i]) ? audio[i] : 0.0f;
            // Floored, so that a long silence never scales 0 by 1/0.
            peak_ = std::max({peak_ * 0.999, static_cast<double>(std::abs(x)), 1e-20});
            // The recent peak maps to 30000: with a peak of 0.1, a sample of 0.05 becomes 15000.
            // Weak and strong signals thus reach the detectors at a similar level.
            block_[fill_++] = static_cast<float>(x * 30000.0 / peak_);
            if (fill_ == block_.size()) {
                processBlock();
                fill_ = 0;
            }
        }
        decimation_ = (decimation_ + 1) % decimationFactor;
    }
    return audio;
}

void PskModDemod::processBlock()
{
    const auto list = dets.items();
    const auto found = search_.add(block_.data());
    if (!found.empty()) {
        // Each candidate is offered to both groups, since the search result is not split by
        // variant.
        assign(found, 0, 30, list);
        assign(found, 30, 30, list);
    }
    char chars[maxCharsPerBlock];
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& d = list[i];
        if (!d || !d->core.prepared()) continue;
        const int n = d->core.process(block_.data(), static_cast<int>(block_.size()), 1, chars, maxCharsPerBlock);
        const bool primary = static_cast<std::int64_t>(i) == primaryDetector.get();
        if (n == 0) {
            if (d->hold > 0) --d->hold;
        } else {
            std::string text(chars, static_cast<std::size_t>(n));
            d->hold = 200;
            if (primary) newChars.send(text);
            d->newChars.send(std::move(text));
        }
        if (primary) {
            // Renewed every block, this keeps the primary detector from being moved by the search,
            // as assign() takes only holds of 50 or less.
            d->hold = 200;
            rxFreq.set(d->core.frequency(), true);
            txFreq.set(d->core.frequency(), true);
        }
        if (refresh_ == 0) {
            d->freq.set(d->core.frequency(), true);
            d->signalStrength.set(d->core.squelchLevel(), true);
        }
    }
    refresh_ = refresh_ >= refreshBlocks ? 0 : refresh_ + 1;
}

// Moves idle detectors of one group onto found signals. A detector that has just decoded stays put
// for 150 silent blocks (200 down to 50, about 9.6 s), a newly assigned one for 50. Among equal
// holds the lowest index is taken.
void PskModDemod::assign(const std::vector<psk::signalCandidate>& found, std::size_t first, std::size_t count,
                         const std::vector<std::shared_ptr<PskDetector>>& list)
{
    int moves = 0;
    for (const auto& candidate : found) {
        std::int32_t least = 200;
        PskDetector* kept = nullptr;
        bool tracked = false;
        for (std::size_t i = first; i < first + count && i < list.size(); ++i) {
            PskDetector* d = list[i].get();
            if (!d || !d->core.prepared()) continue;
            // A detector at 1010 Hz with hold left already covers a candidate at 1000 Hz, so its
            // hold is topped up to 100 and no second one is sent there.
            if (std::abs(d->core.frequency() - candidate.hz) < 20 && d->hold > 0) {
                d->hold = std::max(d->hold, 100);
                tracked = true;
                break;
            }
            if (d->hold < least) {
                least = d->hold;
                kept = d;
            }
        }
        if (least > 50) return;
        if (tracked || kept == nullptr) continue;
        kept->core.setFrequency(candidate.hz);
        kept->core.reset();
        kept->reset.send(0);
        kept->hold = 100;
        // At most four moves per call, so one block restarts no more than eight detectors over
        // both groups.
        if (++moves == 4) return;
    }
}

void PskModDemod::modulate(buff<complexf> /*mic*/, buff<complexf> out)
{
    std::lock_guard guard(lock_);
    modulator_.generate(out.data(), static_cast<int>(out.size()));
    // The count drops only after generate(), so the buffer in which the hold-off runs out is still
    // all idle. Capping the size first keeps the cast in range.
    holdOff_ = std::max<std::int32_t>(0, holdOff_ - static_cast<std::int32_t>(std::min<std::uint32_t>(out.size(), holdOffSamples)));
}

// Key-down starts a second of idle (48000 samples at 48 kHz) and clears the end state left by the
// previous transmission, without which nextTxChar() would send only the carrier.
void PskModDemod::armTxDelay(bool keyDown)
{
    if (!keyDown) return;
    std::lock_guard guard(lock_);
    holdOff_ = holdOffSamples;
    ended_ = false;
    postamble_ = 0;
}

// The order of the tests matters: the postamble is checked before pttReleased, so it is sent in
// full although "~" has already released the PTT.
int PskModDemod::nextTxChar()
{
    if (holdOff_ > 0) return psk::CPSKMod::idle;
    if (ended_ && postamble_ > 0) {
        --postamble_;
        return psk::CPSKMod::idle;
    }
    if (ended_ || pttReleased.load()) return psk::CPSKMod::carrier;
    const auto c = text_.take();
    if (!c) return psk::CPSKMod::idle;
    sentChars.send(std::string(1, static_cast<char>(*c)));
    if (*c == '~') {
        ended_ = true;
        // The idle returned below is the first of the 32, so 31 remain.
        postamble_ = postambleSymbols - 1;
        setOwnerPtt(false);
        return psk::CPSKMod::idle;
    }
    return *c;
}

void PskModDemod::onRxFreq()
{
    std::lock_guard guard(lock_);
    const std::int32_t hz = rxFreq.get();
    // The upper limit is half the detectors' sample rate, 4000 Hz. A refused value is replaced by
    // the last accepted one, so the property never keeps it.
    if (hz < 0 || hz > tuneLimitHz) {
        engineLog().error("PskModDemod.rxFreq: {} Hz is outside 0-{} Hz, {} Hz kept", hz, tuneLimitHz, lastRxFreq_);
        rxFreq.set(lastRxFreq_, true);
        return;
    }
    lastRxFreq_ = hz;
    const auto tune = [&](std::int64_t index) {
        if (index < 0) return;
        if (const auto d = dets.at(static_cast<std::size_t>(index)); d && d->core.prepared()) d->core.setFrequency(hz);
    };
    tune(primaryDetector.get());
    // The detectors after the search group follow rxFreq even when not primary, so a change of
    // variant finds them on frequency.
    for (std::int32_t i = searchDetectors; i < detectorCount; ++i) tune(i);
    modulator_.setFrequency(hz);
    txFreq.set(hz, true);
}

void PskModDemod::onMode()
{
    std::lock_guard guard(lock_);
    const std::int32_t code = mode.get();
    if (!psk::isModeCode(code)) {
        engineLog().error("PskModDemod.mode: {} is not a PSK variant code, {} kept", code, lastMode_);
        mode.set(lastMode_, true);
        return;
    }
    lastMode_ = code;
    const std::int32_t p = primaryDetector.get();
    const auto primary = p >= 0 ? dets.at(static_cast<std::size_t>(p)) : nullptr;
    // A primary detector that already runs the variant stays. Otherwise the variant's own detector
    // takes over: with primary 12 (PSK31), choosing QPSK31 selects index 63.
    if (!primary || primary->core.code() != code) {
        const std::int32_t index = tunedDetector(code);
        const auto d = dets.at(static_cast<std::size_t>(index));
        // The entry is checked because dets may hold something else at that index.
        if (d && d->core.prepared() && d->core.code() == code) {
            d->core.setFrequency(rxFreq.get());
            d->core.reset();
            d->reset.send(0);
            d->hold = 200;
            primaryDetector.set(index, true);
        } else {
            engineLog().error("PskModDemod.mode: dets holds no {} detector at {}; primaryDetector {} kept",
                              psk::modeName(code), index, p);
        }
    }
    modulator_.setMode(code);
}

void PskModDemod::onPrimary()
{
    std::lock_guard guard(lock_);
    const std::int32_t p = primaryDetector.get();
    // The sign is tested before the cast, which would turn -1 into a huge index.
    const auto d = p >= 0 ? dets.at(static_cast<std::size_t>(p)) : nullptr;
    if (!d || !d->core.prepared()) {
        engineLog().error("PskModDemod.primaryDetector: {} names no detector of dets ({} listed), {} kept", p,
                          dets.size(), lastPrimary_);
        if (p != lastPrimary_) primaryDetector.set(lastPrimary_, true);
        return;
    }
    lastPrimary_ = p;
    // The variant follows the chosen detector: selecting index 30 to 59 of the original list sets
    // mode to PSK63.
    mode.set(d->core.code(), true);
}

} // namespace vc
