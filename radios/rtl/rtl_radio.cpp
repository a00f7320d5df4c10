/*
 * Runs one dongle as a receiver: property hooks program it from the strand, while samples arrive
 * on a separate thread through a C callback. Serial has to be set first, since it both selects the
 * dongle and fills the gain table that the gain hook searches. Hooks leave the hardware alone
 * while dev_ is null, so start opens a handle, sends the stored settings itself, launches the
 * reader and then tunes. Stop works in reverse: it repeats the cancel until the reader reports
 * done, joins it, and closes the handle last.
 */
#include "radios/rtl/rtl_radio.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

#include "core/radio/rate_label.h"
#include "frame/runtime/engine_log.h"
#include "platform/threading.h"
#include "radios/rtl/cu8_converter.h"
#include "radios/rtl/r820t_pll.h"

namespace vc {

namespace {

// A cancel that reaches the library before its read has begun is lost: stop
// repeats it this often until the read thread has ended.
constexpr auto cancelRepeat = std::chrono::milliseconds(10);
// More steps than any tuner has; a larger count is not a gain list.
constexpr int maxTunerGains = 256;

// Nothing thrown may cross the library's C frames.
void rtlsdrReadCallback(unsigned char* buffer, std::uint32_t count, void* context)
{
    try {
        // The context is the radio that readThread passed to read_async.
        static_cast<RTLRadio*>(context)->Process(buffer, count);
    } catch (const std::exception& e) {
        engineLog().error("rtl read callback  {}", e.what());
    } catch (...) {
        engineLog().error("rtl read callback ??");
    }
}

// Keeps a NaN or infinite calibration out of the frequency and the sample scale; callers pass 1.0,
// which means no correction.
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

} // namespace

RTLRadio::RTLRadio(std::shared_ptr<syncTask> strand, RtlSdrApi& api) : Radio(std::move(strand)), api_(api)
{
    // Matches BalanceIQ's default, because the hook below runs on a set and not for the initial
    // value.
    iqCorrection = true;
    if (hwReceiver* r = receivers.append(firstReceiverFrequency)) {
        r->sampleRate = firstReceiverRate;
        r->adc = 0;
    }
    Serial.onSet([this] { probeGains(); });
    rxGain.onSet([this] { applyGain(); });
    rxLevelCalibration.onSet([this] { applyGain(); });
    SampleRate.onSet([this] { applySampleRate(); });
    frequencyCalibration.onSet([this] { tune(); });
    DirectSample.onSet([this] {
        if (dev_ == nullptr) return;
        api_.set_direct_sampling(dev_, DirectSample.get());
        // Direct sampling bypasses the tuner's PLL: the offset must follow.
        lastFrequency_ = 0;
        tune();
    });
    BiasT.onSet([this] {
        // The bias tee entry is optional: hasRadioEntries does not ask for it, so each use tests
        // the pointer.
        if (dev_ != nullptr && api_.set_bias_tee != nullptr) api_.set_bias_tee(dev_, BiasT.get() ? 1 : 0);
    });
    BalanceIQ.onSet([this] { iqCorrection = BalanceIQ.get(); });
    for (std::int32_t rate : {1536000, 2880000, 3200000})
        SampleRates.add(std::make_shared<ValueLabelItem>(this->strand(), rate, formatRateLabel(rate)));
    DirectSampleModes.add(std::make_shared<ValueLabelItem>(this->strand(), 0, "ds off"));
    DirectSampleModes.add(std::make_shared<ValueLabelItem>(this->strand(), 1, "ds I"));
    DirectSampleModes.add(std::make_shared<ValueLabelItem>(this->strand(), 2, "ds Q"));
}

RTLRadio::~RTLRadio()
{
    // From here on a block or a notice could not be posted (the radio is no longer shared).
    closing_ = true;
    // A joinable thread left behind would end the process.
    if (reader_.joinable() && reader_.get_id() == std::this_thread::get_id()) {
        running_ = false;
        reader_.detach();
        return;
    }
    // Joins the reader before the members it uses are destroyed.
    stopRadio();
}

bool RTLRadio::hasRadioEntries()
{
    // Lists the entries the radio calls without a null test of their own; a new unguarded call
    // needs its entry added here.
    const RtlSdrApi& a = api_;
    const bool present = a.get_index_by_serial && a.open && a.close && a.get_tuner_gains && a.get_tuner_type &&
                         a.set_sample_rate && a.get_sample_rate && a.set_center_freq && a.set_freq_correction &&
                         a.set_offset_tuning && a.reset_buffer && a.set_direct_sampling && a.set_tuner_gain &&
                         a.set_tuner_if_gain && a.read_async && a.cancel_async;
    if (!present && !missingLogged_) {
        missingLogged_ = true;
        engineLog().error("rtl radio: {} lacks an entry the radio needs", api_.fileName());
    }
    return present;
}

bool RTLRadio::openDongle(rtlsdr_dev_t** dev)
{
    *dev = nullptr;
    // The load comes first because the entries are null until it has run.
    if (!api_.load() || !hasRadioEntries()) return false;
    const int index = api_.get_index_by_serial(Serial.get().c_str());
    // librtlsdr answers with a negative number both when no dongle is attached and when no serial
    // matches.
    if (index < 0) return false;
    if (api_.open(dev, static_cast<std::uint32_t>(index)) != 0 || *dev == nullptr) {
        *dev = nullptr;
        return false;
    }
    return true;
}

void RTLRadio::probeGains()
{
    if (Serial.get().empty()) return;
    // Only a rate of exactly 48000 is replaced. This happens before the open, so it holds even
    // when the dongle cannot be reached.
    if (SampleRate.get() == 48000) SampleRate.set(probeRate, true);
    // A handle of the probe's own: a running dongle's stays untouched.
    rtlsdr_dev_t* probe = nullptr;
    if (!openDongle(&probe)) return;
    std::vector<std::int32_t> steps;
    // With a null buffer librtlsdr only returns the count, which sizes the list for the second
    // call.
    const int count = api_.get_tuner_gains(probe, nullptr);
    if (count > 0 && count <= maxTunerGains) {
        steps.resize(static_cast<std::size_t>(count));
        const int got = api_.get_tuner_gains(probe, steps.data());
        // A second answer outside 1 to count empties the list, and the table then comes out empty
        // too.
        steps.resize(got > 0 && got <= count ? static_cast<std::size_t>(got) : 0);
    } else if (count > maxTunerGains) {
        engineLog().error("rtl {} reports {} gain steps", Serial.get(), count);
    }
    const int type = api_.get_tuner_type(probe);
    api_.close(probe);
    // The table is this dongle's alone; an earlier dongle's entries would win every lookup.
    gains_ = buildRtlGainTable(type, steps);
    // The published range keeps its old values here, but gains_ is already empty, so applyGain
    // finds nothing to send.
    if (gains_.empty()) return;
    minRxRFGain.set(gains_.front().gain, true);
    // Entries are truncated to whole dB: a top step of 496 tenths is stored as 49 and published as
    // 50.
    maxRxRFGain.set(gains_.back().gain + 1, true);
}

void RTLRadio::applyGain()
{
    if (dev_ == nullptr) return;
    const rtlGainEntry* e = findRtlGain(gains_, rxGain.get());
    // No table, or a request above the top entry, leaves the dongle's gain and the scale as they
    // were.
    if (e == nullptr) return;
    // The tuner gain is the last value. For tuners other than the E4000 it is the only one, and
    // the loop below sends nothing.
    api_.set_tuner_gain(dev_, e->values.back());
    // librtlsdr numbers the IF stages from 1.
    for (std::size_t k = 0; k + 1 < e->values.size(); ++k)
        api_.set_tuner_if_gain(dev_, static_cast<int>(k + 1), e->values[k]);
    const double calibration = finiteOr(rxLevelCalibration.get(), 1.0);
    // Divides the hardware gain back out so levels stay comparable across steps: at 20 dB the
    // factor is 10 / 10 / 128 = 0.0078125, at 0 dB it is 0.078125. Relaxed order is enough, as no
    // other data is published through the scale.
    scale_.store(static_cast<float>(10.0 / std::pow(10.0, e->gain / 20.0) * calibration / 128.0),
                 std::memory_order_relaxed);
}

void RTLRadio::applySampleRate()
{
    for (std::size_t i = 0; i < receivers.size(); ++i) receivers[i].sampleRate = SampleRate.get();
    // restoringRate_ stops the set further down from re-entering the hardware part through this
    // same hook.
    if (dev_ == nullptr || restoringRate_) return;
    const std::int32_t wanted = SampleRate.get();
    // Zero and negative rates skip the library call and are handled as a refusal.
    if (wanted > 0 && api_.set_sample_rate(dev_, static_cast<std::uint32_t>(wanted)) == 0) return;
    std::uint32_t kept = api_.get_sample_rate(dev_);
    // A dongle just opened has no rate yet: it gets the probe's.
    if (kept == 0 && api_.set_sample_rate(dev_, probeRate) == 0) kept = probeRate;
    const auto restored = static_cast<std::int32_t>(std::min<std::uint32_t>(kept, std::numeric_limits<std::int32_t>::max()));
    engineLog().error("rtl sample rate {} refused, {} kept", wanted, restored);
    restoringRate_ = true;
    SampleRate.set(restored, true);
    restoringRate_ = false;
    // The loop at the top gave the receivers the refused rate, so they are moved back to the one
    // in force.
    for (std::size_t i = 0; i < receivers.size(); ++i) receivers[i].sampleRate = restored;
}

std::uint32_t RTLRadio::dongleFrequency() const
{
    const hwReceiver* r = receivers.find(0);
    const double f = r != nullptr ? static_cast<double>(r->frequency.load()) : 0.0;
    // For example, 99000000 Hz with a calibration of 1.000001 becomes 99000099 Hz.
    const double v = std::round(f * finiteOr(frequencyCalibration.get(), 1.0));
    // Written as a negation so that NaN also ends here; converting it, or a value beyond 32 bits,
    // to an integer would be undefined.
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

void RTLRadio::startRadio()
{
    if (vtrxs().empty()) addVtrx(firstReceiverFrequency, 0, 0);
    if (dev_ != nullptr) return;
    engineLog().info("rtl starting");
    rtlsdr_dev_t* dev = nullptr;
    if (!openDongle(&dev)) {
        engineLog().error("rtl open failed");
        return;
    }
    // Set before the calls below, because applySampleRate and applyGain return early while dev_ is
    // null.
    dev_ = dev;
    engineLog().info("rtl opened");
    applySampleRate();
    const std::uint32_t f = dongleFrequency();
    api_.set_center_freq(dev_, f);
    // Calibration is already multiplied into f, so the library's own ppm correction stays at zero.
    api_.set_freq_correction(dev_, 0);
    api_.set_offset_tuning(dev_, 0);
    api_.reset_buffer(dev_);
    api_.set_center_freq(dev_, f);
    applyGain();
    api_.set_direct_sampling(dev_, DirectSample.get());
    if (api_.set_bias_tee != nullptr) api_.set_bias_tee(dev_, BiasT.get() ? 1 : 0);

    // The dongle was opened afresh: the tune below must reach it and set the offset.
    lastFrequency_ = 0;
    peak_ = 1.0f;
    elapsed_ = 0.0f;
    // Raised before the thread starts and before tune(): the reader would skip its read and tune()
    // would return if it were still false.
    running_ = true;
    {
        std::lock_guard guard(readerLock_);
        // Cleared before the thread exists; a stale true would make endRead skip the cancel and
        // block in join.
        readerDone_ = false;
    }
    reader_ = std::thread([this] { readThread(); });
    tune();
    engineLog().info("rtl started");
    applyGain();
}

void RTLRadio::readThread()
{
    platform::ProAudioRegistration scheduling;
    // An exception leaving a thread function would terminate the process.
    try {
        // A stop that came first has nothing to cancel: the read is never begun.
        if (running_.load()) {
            // Blocks until cancelled or failed. Each callback brings up to 32768 bytes, which is
            // 16384 pairs or 5.12 ms at 3200000 S/s.
            const int result = api_.read_async(dev_, &rtlsdrReadCallback, this, readBuffers, readBufferBytes);
            // If running_ is still set, nobody asked for the end. The handle stays open until
            // stopRadio.
            if (running_.load()) engineLog().error("rtl read ended {}", result);
        }
    } catch (const std::exception& e) {
        engineLog().error("rtl comms  {}", e.what());
    } catch (...) {
        engineLog().error("rtl comms ??");
    }
    {
        std::lock_guard guard(readerLock_);
        readerDone_ = true;
    }
    readerEnded_.notify_all();
}

void RTLRadio::endRead()
{
    // Lowered first, so a reader that has not begun its read skips it and one that is cancelled
    // does not log an error.
    running_ = false;
    if (!reader_.joinable()) return;
    {
        std::unique_lock lock(readerLock_);
        while (!readerDone_) {
            // Released during the library call so that the reader can take the lock and report
            // itself done.
            lock.unlock();
            api_.cancel_async(dev_);
            lock.lock();
            readerEnded_.wait_for(lock, cancelRepeat, [this] { return readerDone_; });
        }
    }
    reader_.join();
}

void RTLRadio::stopRadio()
{
    if (dev_ == nullptr) return;
    try {
        // The reader uses the handle until it is joined, so the close has to come after.
        endRead();
        api_.close(dev_);
    } catch (const std::exception& e) {
        engineLog().error("rtl stop  {}", e.what());
    } catch (...) {
        engineLog().error("rtl stop ??");
    }
    dev_ = nullptr;
}

void RTLRadio::tune()
{
    if (dev_ == nullptr || !running_.load()) return;
    const std::uint32_t f = dongleFrequency();
    // Setting lastFrequency_ to 0 is how callers force a retune to an unchanged frequency.
    if (f == lastFrequency_) return;
    hwReceiver* r = receivers.find(0);
    std::int32_t offset = 0;
    // Other tuners, and direct sampling on this one, keep an offset of 0.
    if (api_.get_tuner_type(dev_) == rtlTunerR820T && DirectSample.get() == 0) {
        const r820tPll pll = r820tPllModel(f, SampleRate.get());
        // The tuner driver says the same on its own; this line is what the
        // model found, for the log reader who has only the engine's side.
        if (!pll.valid) std::fprintf(stderr, "[R82XX] No valid PLL values for %u Hz!\n", pll.lo);
        offset = pll.offset;
    }
    api_.set_center_freq(dev_, f);
    lastFrequency_ = f;
    if (r != nullptr) r->offset = offset;
    retargetIqCorrector(0.0f);
}

void RTLRadio::Process(const unsigned char* bytes, std::uint32_t count)
{
    if (closing_.load(std::memory_order_relaxed)) return;
    // Two bytes make one sample, so an odd last byte is dropped.
    const auto n = static_cast<std::int32_t>(std::min<std::uint32_t>(count / 2, std::numeric_limits<std::int32_t>::max()));
    // The scale is read once, so a gain change never splits a block.
    cu8Filler filler(bytes, scale_.load(std::memory_order_relaxed));
    fillRxBuffer([&filler](complexf* out, std::int32_t k) { filler(out, k); }, n, 0);
    peak_ = std::max(peak_, static_cast<float>(filler.peak()));
    const std::int32_t rate = SampleRate.get();
    if (rate > 0) elapsed_ += static_cast<float>(n) / static_cast<float>(rate);
    // Time is counted in samples, not by the clock: at 3200000 S/s, 39 full blocks make 199.68 ms,
    // so the 40th triggers the report.
    if (elapsed_ > levelInterval) {
        elapsed_ = 0.0f;
        // The factor is 1/128, so a peak of 64 reports 0.5.
        adcPeak.set(peak_ * 0.0078125, true);
        peak_ = 0.0f;
    }
}

} // namespace vc
