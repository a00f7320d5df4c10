/*
 * Receives and sends Morse. Received IQ feeds the decoder at a reduced rate and is shifted to an
 * audible tone; transmit chooses for each block between the hand key and the text keyer. Settings
 * are checked when set, and processing takes speed, pitch and volume from the last accepted
 * values, not from the properties. keyLock_ guards the key state, which the key calls and modulate
 * share.
 */
#include "modes/cw/cw_mod_demod.h"

#include <climits>
#include <cmath>

#include "core/radio/radio.h"
#include "core/radio/vtrx.h"
#include "frame/runtime/engine_log.h"

namespace vc {
namespace {

constexpr double pi = 3.1415927;
constexpr double keyLevel = 0.99;
constexpr std::uint32_t decimation = 32; // 48000 Hz → 1500 Hz

} // namespace

cwModDemod::cwModDemod(std::shared_ptr<syncTask> strand) : modDemod(std::move(strand))
{
    useTxFilter = false;
    transmits = false;
    minimumPhaseRx = true;
    wpm.onSet([this] { onWpm(); });
    freq.onSet([this] {
        const double hz = freq.get();
        refuseUnless(freq, std::isfinite(hz) && hz >= 0.0 && hz <= 24000.0, lastFreq_, "freq");
    });
    sidetoneVolume.onSet(
        [this] { refuseUnless(sidetoneVolume, std::isfinite(sidetoneVolume.get()), lastVolume_, "sidetoneVolume"); });
}

// Accepted values go to the atomic that processing reads; a refused one is logged and the property
// returns to the last good value.
void cwModDemod::refuseUnless(asyncProperty<double>& p, bool good, std::atomic<double>& last, const char* name)
{
    if (good) {
        last.store(p.get());
        return;
    }
    engineLog().error("cwModDemod.{}: {} refused, {} kept", name, p.get(), last.load());
    p.set(last.load(), true);
}

void cwModDemod::onWpm()
{
    const double w = wpm.get();
    // Both element lengths must be whole samples that an int holds.
    const bool good = std::isfinite(w) && w > 0.0 && 57600.0 / w >= 1.0 && 172800.0 / w < static_cast<double>(INT_MAX);
    refuseUnless(wpm, good, lastWpm_, "wpm");
}

void cwModDemod::KeyDown(std::int64_t)
{
    if (const auto v = owner()) {
        v->outputStream().setSidetoneKey(true);
        if (!v->ptt.get()) setOwnerPtt(true);
    }
    std::lock_guard guard(keyLock_);
    keyDown_ = true;
    // Restarts the edge, so straightKey() begins a new rise.
    keyRamp_ = 0;
}

// Leaves PTT on: straightKey() still has to send the falling edge, and the hang time in keyer()
// ends the transmission.
void cwModDemod::KeyUp(std::int64_t)
{
    {
        std::lock_guard guard(keyLock_);
        keyDown_ = false;
        keyRamp_ = 0;
    }
    if (const auto v = owner()) v->outputStream().setSidetoneKey(false);
}

void cwModDemod::QueueText(std::string text, std::int32_t base)
{
    if (text_.replaceUnsent(text, base, "cwModDemod.QueueText") > 0) setOwnerPtt(true);
}

buff<float> cwModDemod::demodulate(buff<complexf> iq)
{
    const auto v = owner();
    // Decoding pauses while the owner transmits, but the audio below is still made. Without an
    // owner it decodes.
    if (!(v && v->transmitting())) {
        std::string text;
        for (std::uint32_t i = 0; i < iq.size(); i += decimation) {
            const double m = std::abs(iq[i]);
            // A NaN would stay in the decoder's running peak for good, so non-finite magnitudes
            // enter as 0. A 512-sample block gives 16 magnitudes.
            decoder_.sample(std::isfinite(m) ? m : 0.0, text);
        }
        for (const char c : text) newChars.send(std::string(1, c));
        if (!iq.empty()) rxwpm.set(decoder_.wpm(), true);
    }
    const auto w = static_cast<float>(2.0 * pi * lastFreq_.load() / 48000.0);
    // One multiplication by this per sample advances the tone; at 600 Hz it makes a full turn
    // every 80 samples.
    const complexf turn(std::cos(w), std::sin(w));
    buff<float> audio(iq.size());
    for (std::uint32_t i = 0; i < iq.size(); ++i) {
        tone_ *= turn;
        audio[i] = (iq[i] * tone_).real();
        // Rounding slowly changes the length of tone_, and with it the volume, so it is brought
        // back to 1 regularly.
        if ((i + 1) % 128 == 0) tone_ /= std::abs(tone_);
    }
    tone_ /= std::abs(tone_);
    return audio;
}

int cwModDemod::nextTxChar()
{
    const auto c = text_.take();
    if (!c) return -1;
    sentChars.send(std::string(1, static_cast<char>(*c)));
    // A backtick or line end in the text drops PTT and is keyed as a space; it is still reported
    // in sentChars like other characters.
    if (*c == '`' || *c == '\r' || *c == '\n') {
        setOwnerPtt(false);
        return ' ';
    }
    return *c;
}

void cwModDemod::straightKey(buff<complexf>& out)
{
    for (auto& z : out) {
        double e = keyLevel;
        if (keyRamp_ < cw::cwKeyer::rampSamples) {
            ++keyRamp_;
            e = keyLevel * (0.5 * std::cos((cw::cwKeyer::rampSamples - keyRamp_) * pi / cw::cwKeyer::rampSamples) + 0.5);
        }
        // One rising curve serves both edges: key up sends 0.99 minus it, which ends at 0 and
        // stays there once the ramp is complete.
        z = {static_cast<float>(keyDown_ ? e : keyLevel - e), 0.0f};
    }
    // Idle time is held at zero while the key is down, so the hang starts from the release.
    if (keyDown_) keyer_.clearIdle();
}

void cwModDemod::keyer(buff<complexf>& out, bool internal)
{
    const auto v = owner();
    // Returns before the keyer is asked for a sample, so queued text waits until PTT is on.
    if (!v || !v->ptt.get()) {
        out.fill({});
        return;
    }
    const auto radio = v->radio();
    const cw::cwKeyer::source source = [this] { return nextTxChar(); };
    for (std::uint32_t i = 0; i < out.size(); ++i) {
        bool idle = false;
        const double level = keyer_.next(source, idle);
        if (idle && keyer_.idleMs() > swHangTime.get()) {
            // PTT stays on while the radio's own RadioPtt is on; the rest of the block is silent
            // either way.
            if (!(radio && radio->RadioPtt.get())) setOwnerPtt(false);
            for (std::uint32_t k = i; k < out.size(); ++k) out[k] = {};
            v->outputStream().setSidetoneKey(false);
            return;
        }
        // With internal keying the samples are plain on/off values without the shaped edges.
        out[i] = {static_cast<float>(internal ? (level > 0.0 ? 1.0 : 0.0) : level), 0.0f};
        v->outputStream().setSidetoneKey(level > 0.0);
    }
}

void cwModDemod::modulate(buff<complexf> /*mic*/, buff<complexf> out)
{
    const auto v = owner();
    const auto radio = v ? v->radio() : nullptr;
    const bool internal = radio && radio->cwInternal.get();
    if (v) {
        v->outputStream().setSidetoneLevel(static_cast<float>(lastVolume_.load()));
        // The frequency is passed on only when it changes, cut to whole hertz: 600.7 becomes 600.
        if (lastFreq_.load() != lastSidetoneHz_) {
            lastSidetoneHz_ = lastFreq_.load();
            v->outputStream().setSidetoneFrequency(static_cast<int>(lastSidetoneHz_));
        }
    }
    keyer_.setWpm(lastWpm_.load());
    // Held to the end of the block, so a key press or release takes effect between blocks, never
    // inside one.
    std::lock_guard guard(keyLock_);
    if (internal) {
        if (keyDown_) {
            out.fill({1.0f, 0.0f});
            keyer_.clearIdle();
            return;
        }
    } else if (keyDown_ || keyRamp_ < cw::cwKeyer::rampSamples) {
        straightKey(out);
        return;
    }
    keyer(out, internal);
}

} // namespace vc
