/*
 * Runs one receive and transmit cycle per UTC period, driven block by block from demodulate. A
 * block may open a capture, is added to it, may close it, and may then release the queued message,
 * so a message starts only while a capture is open. Closed captures go to writer tasks whose
 * futures wait in saves_. modulate draws samples from the transmitter and drops ptt when it
 * reports the end.
 */
#include "modes/jt/jt_mod_demod.h"

#include "core/radio/vtrx.h"
#include "frame/runtime/engine_log.h"
#include "modes/jt/recording_writers.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vc {

JTModDemod::JTModDemod(std::shared_ptr<syncTask> strand) : modDemod(std::move(strand)), clock_(jt::systemUtcNow)
{
    useTxFilter = false;
    // The hook runs on the global strand, beside the transceiver's processing:
    // it only leaves word for that strand, which drops the capture and ptt.
    Enabled.onSet([this] {
        if (!Enabled.get()) disableRequested_.store(true, std::memory_order_release);
    });
}

JTModDemod::~JTModDemod()
{
    for (auto& s : saves_)
        if (s.done.valid()) s.done.wait();
}

JTModDemod::checkedSettings JTModDemod::checkSettings()
{
    // Returns the last good value in place of one below the minimum. It runs every block, so
    // remembering the bad value keeps a standing one to a single log line.
    auto keepGood = [](std::int32_t value, std::int32_t minimum, std::int32_t& good, std::int32_t& logged, const char* name) {
        if (value >= minimum) {
            good = value;
            return good;
        }
        if (value != logged) {
            engineLog().error("JTModDemod {} {} below {}: keeping {}", name, value, minimum, good);
            logged = value;
        }
        return good;
    };
    checkedSettings s{};
    s.period = keepGood(period.get(), 500, goodPeriod_, loggedPeriod_, "period");
    s.decimation = keepGood(Decimation.get(), 1, goodDecimation_, loggedDecimation_, "Decimation");
    s.samplesPerSymbol = keepGood(samplesPerSymbol.get(), 1, goodSamplesPerSymbol_, loggedSamplesPerSymbol_, "samplesPerSymbol");
    s.c2 = SaveMode.get() == 1;
    // No capture holds more than one period's values.
    const std::int64_t most = static_cast<std::int64_t>(s.period) * 48 / s.decimation * (s.c2 ? 2 : 1);
    const std::int32_t asked = samplesPerBlock.get();
    // With the defaults most is 15000 * 48 / 4 = 180000, so the asked 151200 stands; .c2 doubles
    // the limit because a sample takes two values.
    s.capacity = static_cast<std::int32_t>(std::clamp<std::int64_t>(asked, 1, std::min<std::int64_t>(most, INT32_MAX)));
    if (s.capacity != asked && asked != loggedCapacity_) {
        engineLog().error("JTModDemod samplesPerBlock {} outside 1 ... {}: using {}", asked, most, s.capacity);
        loggedCapacity_ = asked;
    }
    const std::int32_t padding = endPadding.get();
    s.endPadding = std::clamp(padding, 0, s.capacity);
    if (s.endPadding != padding && padding != loggedPadding_) {
        engineLog().error("JTModDemod endPadding {} outside 0 ... {}: using {}", padding, s.capacity, s.endPadding);
        loggedPadding_ = padding;
    }
    return s;
}

bool JTModDemod::ownerTransmitting() const
{
    const auto v = owner();
    return v && v->ptt.get();
}

// exchange takes the request and clears it in one step, so it is acted on once, by whichever of
// demodulate and modulate runs first. Captures already with a writer are still saved.
void JTModDemod::applyDisable()
{
    if (!disableRequested_.exchange(false, std::memory_order_acq_rel)) return;
    recording_ = false;
    capture_ = buff<float>();
    setOwnerPtt(false);
}

// The audio is copied before the enabled test, so reception stays audible with the mode off. A
// capture that fills in this block is closed before the transmit check, which is then skipped.
buff<float> JTModDemod::demodulate(buff<complexf> iq)
{
    buff<float> audio(iq.size());
    for (std::uint32_t i = 0; i < iq.size(); ++i) audio[i] = iq[i].real();
    applyDisable();
    if (!Enabled.get()) return audio;
    const checkedSettings s = checkSettings();
    if (!recording_) startPeriodIfDue(s);
    if (recording_) {
        capture(iq);
        endPeriodIfFull();
        if (recording_) startTransmitIfDue(s);
    }
    announceReadySaves(false);
    return audio;
}

// Opens a capture only in the first half-second of a period. One still running throughout that
// time leaves the period unrecorded; the defaults end after 151200 / 12000 = 12.6 s of 15 s.
void JTModDemod::startPeriodIfDue(const checkedSettings& s)
{
    const jt::utcTicks now = clock_();
    const auto start = jt::periodStartingAt(now, s.period);
    if (!start) return;
    // A capture shorter than half a second ends inside the half-second its period
    // began in; that period must not be recorded again into the same file.
    const jt::utcTicks halfSecond = now / 5000000;
    if (halfSecond == lastStartHalfSecond_) return;
    lastStartHalfSecond_ = halfSecond;
    recording_ = true;
    latched_ = s;
    position_ = 0;
    peak_ = 0.0f;
    levelSum_ = 0.0;
    samplesTaken_ = 0.0;
    periodStart_ = *start;
    capture_ = buff<float>(static_cast<std::uint32_t>(s.capacity));
    path_ = saveDirectory.get() + jt::recordingName(now, s.c2, s.period);
}

// Keeps every d-th sample, counted anew from each block's start, so a remainder below d is left
// out: 1026 samples at d = 4 give 256. room counts samples, not values.
void JTModDemod::capture(const buff<complexf>& iq)
{
    const std::int32_t d = latched_.decimation;
    const std::int32_t perSample = latched_.c2 ? 2 : 1;
    const std::int32_t room = (latched_.capacity - position_) / perSample;
    const std::int32_t taken = std::min<std::int32_t>(static_cast<std::int32_t>(iq.size()) / d, room);
    if (!latched_.c2) {
        for (std::int32_t k = 0; k < taken; ++k) {
            const float in = iq[static_cast<std::uint32_t>(k * d)].real();
            peak_ = std::max(peak_, std::fabs(in));
            levelSum_ += std::fabs(in);
            capture_[static_cast<std::uint32_t>(position_++)] = in;
        }
    } else {
        const double step = 2.0 * M_PI * 1500.0 * d / 48000.0;
        for (std::int32_t k = 0; k < taken; ++k) {
            const complexf z = iq[static_cast<std::uint32_t>(k * d)];
            mixerPhase_ -= step;
            const auto c = static_cast<float>(std::cos(mixerPhase_));
            const auto sn = static_cast<float>(std::sin(mixerPhase_));
            peak_ = std::max(peak_, std::fabs(z.real()));
            levelSum_ += std::fabs(z.real());
            // z times e^(i phase), stored as its conjugate: the second value is the imaginary part
            // with its sign turned.
            capture_[static_cast<std::uint32_t>(position_++)] = c * z.real() - sn * z.imag();
            capture_[static_cast<std::uint32_t>(position_++)] = -(sn * z.real() + c * z.imag());
        }
        // Brings the phase back to 0 ... 2 pi by whole turns, so it stays small and precise: -7
        // has floor -2 and becomes about 5.57.
        mixerPhase_ -= 2.0 * M_PI * std::floor(mixerPhase_ / (2.0 * M_PI));
    }
    samplesTaken_ += taken;
}

// Closes the capture once only the padding is left: capacity 151200 with padding 1200 ends at
// 150000. Zeros start at position_, so samples the last block placed beyond that mark are kept.
void JTModDemod::endPeriodIfFull()
{
    // A .c2 capture of odd size ends when less than one sample's room is left.
    const bool full = position_ >= latched_.capacity - latched_.endPadding ||
                      (latched_.c2 && latched_.capacity - position_ < 2);
    if (!full) return;
    for (std::int32_t i = position_; i < latched_.capacity; ++i) capture_[static_cast<std::uint32_t>(i)] = 0.0f;
    recording_ = false;
    const double meanLevel = samplesTaken_ > 0.0 ? levelSum_ / samplesTaken_ : 0.0;
    const auto v = owner();
    const double mhz = v ? static_cast<double>(v->vfo.get()) / 1e6 : 0.0;
    // The task owns the capture and copies of the rest, so the next period can overwrite the
    // members meanwhile. activeTag_ belongs to the last message started, 8 before the first.
    saves_.push_back({std::async(std::launch::async, saveRecording, std::move(capture_), static_cast<double>(peak_),
                                 meanLevel, path_, mhz, latched_.c2),
                      activeTag_});
    capture_ = buff<float>();
}

// Scales the peak to 32000, but counts at most 15 times the mean level as peak, so a lone click
// does not leave the rest faint. Mean 0.01 and peak 0.5 give 0.15; the click is then clipped in a
// WAV, while .c2 stores it at full height.
JTModDemod::savedFile JTModDemod::saveRecording(buff<float> capture, double peak, double meanLevel, std::string path,
                                                double frequencyMHz, bool c2)
{
    bool clip = false;
    if (meanLevel > 0.0 && peak / meanLevel > 15.0) {
        peak = 15.0 * meanLevel;
        clip = true;
    }
    // A silent period (peak 0) is written as zeros, not as 0 times an infinite gain.
    const float gain = peak > 0.0 ? static_cast<float>(32000.0 / peak) : 0.0f;
    const bool written = c2 ? jt::writeC2File(path, capture, gain, frequencyMHz) : jt::writeWavFile(path, capture, gain, clip);
    return {std::move(path), written};
}

void JTModDemod::startTransmitIfDue(const checkedSettings& s)
{
    if (ownerTransmitting()) return;
    std::unique_lock lock(queueLock_);
    if (queuedTones_.size() == 0 || !jt::inPeriod(periodStart_, latched_.period, queuedStart_)) return;
    // Samples of the period taken so far, whatever the capture form.
    const auto taken = static_cast<std::int64_t>(samplesTaken_);
    // Integer division: period 15000 gives 7 * 12000 = 84000 samples, which is 7 s at Decimation
    // 4.
    if (taken >= static_cast<std::int64_t>(latched_.period / 2000) * 12000) {
        engineLog().error("JTModDemod message for {} ms dropped: {} samples of its period already gone", queuedStart_, taken);
        queuedTones_ = buff<float>();
        queuedTag_ = 8;
        return;
    }
    buff<float> tones = std::move(queuedTones_);
    queuedTones_ = buff<float>();
    activeTag_ = queuedTag_;
    queuedTag_ = 8;
    lock.unlock();
    // The symbol before the first to play, since produce steps on first. With 24000 samples taken
    // at decimation 4, 96000 / 7680 gives 12; a delay of 24000 takes off 3, so the result is 8 and
    // playing begins at tone 9. Negative symbols become silent lead-in.
    const std::int64_t symbol = static_cast<std::int64_t>(latched_.decimation) * taken / s.samplesPerSymbol -
                                StartDelaySamples.get() / s.samplesPerSymbol - 1;
    transmitter_.start(std::move(tones), static_cast<std::int32_t>(std::clamp<std::int64_t>(symbol, INT32_MIN, INT32_MAX)));
    setOwnerPtt(true);
}

// Looks only at the front, so events keep capture order even if a later save finishes first. The
// tag is appended bare: .wav with tag 8 is sent as .wav8.
void JTModDemod::announceReadySaves(bool wait)
{
    while (!saves_.empty()) {
        auto& front = saves_.front();
        if (!wait && front.done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
        const savedFile file = front.done.get();
        const std::int32_t tag = front.tag;
        saves_.pop_front();
        // A file that could not be written was logged by its writer; announcing it
        // would send the front end to decode nothing.
        if (file.written) newFile.send(file.path + std::to_string(tag));
    }
}

void JTModDemod::finishSaves() { announceReadySaves(true); }

void JTModDemod::modulate(buff<complexf> /*mic*/, buff<complexf> out)
{
    applyDisable();
    if (!Enabled.get()) {
        std::fill_n(out.data(), out.size(), complexf{});
        return;
    }
    jt::toneSettings settings;
    settings.samplesPerSymbol = goodSamplesPerSymbol_;
    if (samplesPerSymbol.get() >= 1) settings.samplesPerSymbol = samplesPerSymbol.get();
    settings.toneSpacing = toneSpacing.get();
    settings.baseFrequency = txFreq.get();
    settings.freqDevTable = FreqDevTable.get();
    settings.taperSamples = TaperSamples.get();
    if (transmitter_.produce(out, settings)) setOwnerPtt(false);
}

// Tones are checked before the lock, so a refused message leaves the queued one in place. An empty
// list is accepted and so cancels a message not yet started.
void JTModDemod::queueMsg(buff<float> tones, std::int32_t tag, std::int32_t startMs)
{
    for (std::uint32_t i = 0; i < tones.size(); ++i)
        if (!std::isfinite(tones[i])) {
            engineLog().error("JTModDemod.queueMsg tone {} of {} is not finite: message refused", i, tones.size());
            return;
        }
    std::lock_guard lock(queueLock_);
    queuedTones_ = std::move(tones);
    queuedTag_ = tag;
    queuedStart_ = startMs;
}

} // namespace vc
