/*
 * Turns blocks of received samples into audio and keeps receiver placement, filters and streams in
 * step with the settings. create installs property hooks, so a changed setting leads to a new
 * stream choice or a request posted to the radio. processRxChunk takes a block through diversity,
 * mixing and resampling into the receive filter's partition; a full partition goes through
 * filterBlock to the mode's demodulator, and gainAndPlay applies gain and noise reduction before
 * output. rxFill_ carries a partly filled partition from one block to the next. Audio needs both
 * start and a mode from setModulation.
 */
#include "core/radio/vtrx.h"


#include <algorithm>
#include <cmath>

#include "core/audio/audio_provider.h"
#include "core/radio/frequency_arithmetic.h"
#include "core/radio/mod_demod.h"
#include "core/radio/radio.h"
#include "core/radio/vtrx_radio_post.h"
#include "dsp/design/band_pass.h"
#include "dsp/design/minimum_phase.h"
#include "dsp/buffer/array_handle.h"
#include "dsp/kernels/kernels.h"
#include "dsp/resample/split_rate_ratio.h"
#include "frame/runtime/engine_log.h"

namespace vc {

namespace {

audioDeviceDefaults providerDefaults()
{
    const auto provider = getAudioProvider();
    return {provider->defaultOutputDevice(), provider->defaultInputDevice()};
}

std::atomic<audioDefaultsSource> defaultsSource{&providerDefaults};

} // namespace

void setAudioDefaultsSource(audioDefaultsSource source) noexcept
{
    // Null brings back the provider's defaults. create reads the source once, so a change reaches
    // transceivers created afterwards.
    defaultsSource.store(source != nullptr ? source : &providerDefaults);
}

vtrx::vtrx(std::shared_ptr<syncTask> strand) : asyncObject(std::move(strand))
{
    for (auto& slot : receiverSlots) slot.store(-1, std::memory_order_relaxed);
}

// The mode's owner link is weak, so a mode that outlives this transceiver sees no owner.
vtrx::~vtrx() = default;

// shared_from_this needs a shared_ptr that already owns the object, so this cannot be used in the
// constructor.
std::shared_ptr<vtrx> vtrx::self() { return std::static_pointer_cast<vtrx>(shared_from_this()); }

void vtrx::create()
{
    for (auto& slot : receiverSlots) slot.store(-1);

    rxagc.set(std::make_shared<agc>(strand()), true);
    txagc.set(std::make_shared<agc>(strand()), true);
    // Receive audio stays silent during and just after transmission until the front end raises it.
    txagc.get()->Volume.set(0.0f, true);
    noiseAgc_ = std::make_shared<agc>(strand());
    // The fallbacks must be filled before the hooks exist, so that the first null assignment
    // already has a stage to return to.
    rxagcKept_ = rxagc.get();
    txagcKept_ = txagc.get();

    rxFilter_ = fftFilter(-3000.0f, 3000.0f, 48000, filterTaps, filterPartition);
    txFilter_ = fftFilter(-3000.0f, 6000.0f, 48000, filterTaps, filterPartition);

    // Before the hooks exist, so that no stream opens here.
    const audioDeviceDefaults defaults = defaultsSource.load()();
    audioOutput.set(defaults.output, true);
    audioInput.set(defaults.input, true);
    updateSpecFreq();

    ptt.onSet([this] { pttChanged(); });
    vfo.onSet([this] { vfoChanged(); });
    specOffset.onSet([this] { updateSpecFreq(); });
    audioOutput.onSet([this] { selectOutput(); });
    audioInput.onSet([this] { selectInput(); });
    muted.onSet([this] {
        selectOutput();
        selectInput();
    });
    ADCs.onSet([this] { setRxFrequency(vfo.get()); });
    DelayAudio.onSet([this] { delayAudioChanged(); });
    specZoom.onSet([this] { spectrum_.reset(); });
    rxagc.onSet([this] { keepGainStage(rxagc, rxagcKept_, "rxagc"); });
    txagc.onSet([this] { keepGainStage(txagc, txagcKept_, "txagc"); });
}

// Puts the last non-null stage back when a null one is assigned, because gainAndPlay dereferences
// rxagc and txagc without a check.
void vtrx::keepGainStage(asyncProperty<std::shared_ptr<agc>>& stage, std::shared_ptr<agc>& kept, const char* name)
{
    if (auto now = stage.get()) {
        kept = std::move(now);
        return;
    }
    engineLog().error("vtrx.{}.set without an agc", name);
    if (kept) stage.set(kept, false);
}

void vtrx::vfoChanged()
{
    setRxFrequency(vfo.get());
    updateSpecFreq();
    if (mode_) mode_->setVfo(vfo.get());
}

void vtrx::updateSpecFreq() { specFreq.set(saturatingAdd(vfo.get(), specOffset.get()), true); }

// Passes id 0 while muted or stopped. The device, mute, start and stop paths come through here, so
// a device chosen while muted takes effect on unmuting.
void vtrx::selectOutput() { outputStream_.setStreamId(muted.get() || !started_ ? 0 : audioOutput.get()); }

void vtrx::selectInput() { inputStream_.setStreamId(muted.get() || !started_ ? 0 : audioInput.get()); }

void vtrx::start()
{
    started_ = true;
    selectOutput();
    selectInput();
}

void vtrx::stop()
{
    started_ = false;
    selectOutput();
    selectInput();
}

void vtrx::remove()
{
    stop();
    postToRadio("radio.removeVtrx", [](Radio& r, const std::shared_ptr<vtrx>& v) { r.removeVtrx(v); });
}

void vtrx::setModulation(std::shared_ptr<modDemod> mode)
{
    if (!mode) {
        engineLog().error("setModulation without a mode");
        return;
    }
    // The old mode is released before the new one is bound, and the owner is set before init runs.
    // Setting the same mode again skips the release but repeats the rest.
    if (mode_ && mode_ != mode) mode_->releaseOwner(this);
    mode_ = std::move(mode);
    mode_->setOwner(self());
    mode_->init();
    // A mode that shapes its own transmit band (SSB) otherwise keeps its default
    // upper band, which a lower-sideband transmit filter would remove entirely.
    if (txEdges_) mode_->setTxFilter(txEdges_->first, txEdges_->second);
    // Must come before setRxFilter, which returns early while this flag is set and would leave the
    // filter built for the earlier mode's rate.
    ModClosing.set(false, true);
    setRxFilter(rxFilterLow(), rxFilterHigh());
}

void vtrx::setRxFilter(std::int32_t low, std::int32_t high)
{
    const std::int32_t previousLow = rxFilterLow_.exchange(low);
    const std::int32_t previousHigh = rxFilterHigh_.exchange(high);
    // While a mode is closing the edges are stored but nothing is rebuilt; setModulation later
    // reads them back and applies them.
    if (ModClosing.get()) return;

    std::int32_t rate = mode_ ? mode_->sampleRate() : 48000;
    if (rate <= 0) {
        engineLog().error("setRxFilter mode rate {}", rate);
        rate = 48000;
    }
    const auto lowEdge = static_cast<float>(low);
    const auto highEdge = static_cast<float>(high);
    // Both paths yield false on refusal. In the minimum-phase one the band check comes first, so
    // an undesignable band never reaches designBandPass.
    const bool installed =
        mode_ && mode_->minimumPhaseRx
            ? isDesignableBand(lowEdge, highEdge, rate) &&
                  rxFilter_.setKernel(minimumPhase(designBandPass(lowEdge, highEdge, rate, filterTaps, filterTaps)))
            : rxFilter_.setBand(lowEdge, highEdge, rate, filterTaps, filterPartition);
    if (!installed) {
        // A refused band changes nothing: the receivers stay placed by the edges before it.
        engineLog().error("setRxFilter band {} {} at {} Hz refused", low, high, rate);
        rxFilterLow_.store(previousLow);
        rxFilterHigh_.store(previousHigh);
        return;
    }
    if (mode_) mode_->setRxFilter(low, high);
    setRxFrequency(vfo.get());
}

void vtrx::setTxFilter(std::int32_t low, std::int32_t high)
{
    if (!txFilter_.setBand(static_cast<float>(low), static_cast<float>(high), 48000, filterTaps, filterPartition)) {
        engineLog().error("setTxFilter band {} {} refused", low, high);
        return;
    }
    // Remembered only once the filter has accepted them, so setModulation does not hand a refused
    // band to the next mode.
    txEdges_.emplace(low, high);
    if (mode_) mode_->setTxFilter(low, high);
}

void vtrx::setRxFrequency(std::int64_t frequency)
{
    // The frequency is fixed at the time of the call, whereas the ADC mask is read when the radio
    // runs the request.
    postToRadio("radio.setRxFrequency", [frequency](Radio& r, const std::shared_ptr<vtrx>& v) {
        r.setRxFrequency(frequency, *v, v->ADCs.get());
    });
}

void vtrx::processRxChunk(buff<complexf> block, std::int64_t centre, std::int32_t rate, buff<float> wideband,
                          double nyquist, std::int32_t adc)
{
    // Recorded ahead of the checks below, so blocks are counted even while stopped or when they
    // are dropped.
    lastChunk_ = {centre, rate, adc, nyquist, block.size()};
    rxChunks_.fetch_add(1, std::memory_order_relaxed);
    if (!started_) return;
    if (!acceptChunk(rate, adc)) return;

    buff<complexf> iq = std::move(block);
    // With diversity on, the first ADC's block ends here and the rest of the chain runs once the
    // other ADC's has arrived.
    if (!combineDiversity(iq, adc)) return;
    if (SendIQ.get()) {
        sendIQ(iq, centre, rate);
        // With a positive OwnerID the samples are only delivered: no demodulation, spectrum or vox
        // follows for this block.
        if (OwnerID.get() > 0) return;
    }
    if (!mode_) return;

    const std::int32_t modeRate = mode_->sampleRate();
    if (rate != lastInputRate_) {
        lastInputRate_ = rate;
        // Samples gathered at the old rate cannot share a partition with new ones, so the partial
        // fill is dropped. The same holds for the mode's rate below.
        rxFill_ = 0;
    }
    if (modeRate != lastModeRate_) {
        lastModeRate_ = modeRate;
        rxFill_ = 0;
    }
    std::int32_t L = 1;
    std::int32_t M = 1;
    // The conversion is split into an integer decimation R, done by the mixer, and a fraction L/M,
    // done by the resampler. A result below 1 means that the mode's rate cannot be served, yet the
    // spectrum still gets the block.
    const std::int32_t R = splitRateRatio(rate, modeRate, L, M);
    if (R < 1) {
        bandwidthSufficient.set(false, true);
        processRxSpectrumChunk(iq, centre, rate, wideband, nyquist);
        return;
    }
    bandwidthSufficient.set(true, true);

    const std::uint32_t P = rxFilter_.partitionSize();
    if (P == 0) return;
    const auto decimation = static_cast<std::uint32_t>(R);
    std::uint32_t consumed = 0;
    std::uint32_t remaining = iq.size();
    while (remaining > 0) {
        // Phase step in radians per input sample. A centre 24000 Hz below the vfo at 192000 Hz
        // gives about -0.785. The vfo is read again on each pass, so a retune can take effect
        // within a block.
        const double w = 2.0 * 3.1415927 * static_cast<double>(centre - vfo.get()) / rate;
        std::uint32_t n = 0;
        if (L == 1 && M == 1) {
            // Takes no more input than the partition has room for: with 100 free places and a
            // decimation of 4, at most 400 samples.
            n = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, std::uint64_t{P - rxFill_} * decimation));
            rxFill_ += static_cast<std::uint32_t>(
                rxMixer_.process(w, iq.slice(consumed, n), rxFilter_.inputView().slice(rxFill_, n / decimation), R));
            // Drops the old resampler along with its history, so a later return to a fractional
            // ratio starts afresh.
            if (resampler_.interpolation() != 0) resampler_ = rationalResampler();
        } else {
            if (resampler_.interpolation() != L || resampler_.decimation() != M) {
                auto made = rationalResampler::make(L, M);
                if (!made) {
                    engineLog().error("vtrx receive rate {} to {}: no resampler for {}/{}", rate, modeRate, L, M);
                    return;
                }
                resampler_ = std::move(*made);
            }
            // In 64 bits: M * R reaches millions at MS/s rates that share few factors with 48 kHz.
            std::uint64_t wanted = (std::uint64_t{P - rxFill_} + 1) * static_cast<std::uint64_t>(M) * decimation /
                                   static_cast<std::uint64_t>(L);
            // Rounds up to whole decimation steps. With 100 free places, L 2, M 3 and a decimation
            // of 4, wanted is 101 * 12 / 2 = 606, raised to 608; the mixer then makes 152 samples,
            // enough for 101 outputs.
            if (wanted % decimation != 0) wanted += decimation - wanted % decimation;
            n = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, remaining));
            rxMixer_.process(w, iq.slice(consumed, n), resampler_.inputBuffer(n / decimation), R);
            rxFill_ += resampler_.process(rxFilter_.inputView().slice(rxFill_, P - rxFill_));
        }
        consumed += n;
        remaining -= n;
        // filterBlock resets rxFill_, so the loop goes on with an empty partition; one block may
        // fill several partitions or none.
        if (rxFill_ >= P) filterBlock(w);
    }
    processRxSpectrumChunk(iq, centre, rate, wideband, nyquist);
    voxStep(iq.size(), rate);
}

bool vtrx::acceptChunk(std::int32_t rate, std::int32_t adc)
{
    // Later code divides by the rate and indexes diversityBlocks_ by ADC, so both are checked
    // here.
    if (rate > 0 && adc >= 0 && adc < static_cast<std::int32_t>(diversityBlocks_.size())) {
        badChunkLogged_ = false;
        return true;
    }
    ++droppedChunks_;
    // Once per run of bad blocks: a radio that sends them sends them all.
    if (!badChunkLogged_) engineLog().error("vtrx drops received blocks of rate {} from ADC {}", rate, adc);
    badChunkLogged_ = true;
    return false;
}

// Mask 3 selects ADCs 0 and 1 together. Returns false until a block from each is held, then leaves
// their sum in iq, the second one scaled and rotated: gain 1 at 90 degrees multiplies it by i. If
// the lengths differ, iq stays the block that came last.
bool vtrx::combineDiversity(buff<complexf>& iq, std::int32_t adc)
{
    if (ADCs.get() != 3) return true;
    diversityMask_ |= 1u << static_cast<std::uint32_t>(adc);
    diversityBlocks_[static_cast<std::size_t>(adc)] = iq;
    if ((diversityMask_ & 3u) != 3u) return false;
    const double phi = ADC1Phase.get() * 3.1415927 / 180.0;
    const double gain = ADC1Gain.get();
    const buff<complexf>& first = diversityBlocks_[0];
    const buff<complexf>& second = diversityBlocks_[1];
    // A new buffer: both blocks are shared with every other transceiver of their receivers.
    if (first.size() == second.size()) {
        iq = complexAdd(first, multiplyByPhasor(second, static_cast<float>(gain * std::cos(phi)),
                                                static_cast<float>(gain * std::sin(phi))));
    }
    diversityMask_ = 0;
    // Releases the held blocks, so that the next pair is made of new ones.
    for (auto& b : diversityBlocks_) b = buff<complexf>();
    return true;
}

void vtrx::sendIQ(const buff<complexf>& iq, std::int64_t centre, std::int32_t rate)
{
    if (!newIQ) return;
    buff<complexf> copy(iq.size());
    iq.copy(copy);
    // The handle passes to the callback. It is deleted here if the update was not queued, or in
    // the update if the callback has been cleared by then.
    arrayHandle* handle = makeArrayHandle(copy);
    const bool queued = queueRenderUpdate([this, handle, centre, rate] {
        if (const iqCallback callback = newIQ.get()) {
            callback(handle, static_cast<double>(centre), rate);
        } else {
            delete handle;
        }
    });
    if (!queued) delete handle;
}

void vtrx::filterBlock(double w)
{
    rxFill_ = 0;
    rxFilter_.process();
    ++filterBlocks_;
    buff<complexf> filtered = rxFilter_.outputView();
    // The vfo lies outside the block's band: the mixer would hand over an alias.
    if (std::abs(w) >= 3.14) filtered.fill(complexf{});
    // Holds the loudest input level since the last meter update, which resets it.
    micPeak_ = std::max(micPeak_, inputStream_.level());
    // The count is compared before it is raised, so after a reset the meters update on every
    // meterPeriod-th block: with a period of 10, when the old count is 9.
    if (strengthCount_++ > meterPeriod - 2) {
        strengthCount_ = 0;
        updateMeters();
    }

    // mode_ is not null here, since processRxChunk returns before filling the filter without one.
    buff<float> audio = mode_->demodulate(filtered);
    ++demodulated_;
    if (audio.empty()) return;
    gainAndPlay(std::move(audio));
}

void vtrx::updateMeters()
{
    const double peak = peakPower(rxFilter_.outputView());
    // The tiny addend keeps the logarithm finite: a zero peak reads -1800 dB, a peak of 0.1 reads
    // 0 dB.
    signalStrength.set(10.0 * std::log10(10.0 * peak + 1e-180), true);
    micLevel.set(micPeak_, true);
    micPeak_ = 0.0;
    // Stays true when no slot names a receiver; one uncovered receiver, or a radio that is gone,
    // makes it false.
    bool valid = true;
    const auto owner = radio_.lock();
    for (const auto& slot : receiverSlots) {
        const std::int32_t index = slot.load(std::memory_order_relaxed);
        if (index == -1) continue;
        valid = valid && owner && owner->receiverCovers(index, vfo.get(), rxFilterLow(), rxFilterHigh());
    }
    TuningValid.set(valid, true);
}

void vtrx::gainAndPlay(buff<float> audio)
{
    // Stereo is inferred from the length alone, so a mono mode must deliver exactly rxBlock
    // samples.
    const bool stereo = audio.size() != rxBlock;
    const auto level = static_cast<float>(signalStrength.get());
    if (ptt.get()) {
        bool hold = false;
        if (rxToTxCount_ > 0) {
            --rxToTxCount_;
            hold = true;
        }
        const buff<float> out = txagc.get()->process(std::move(audio), hold, true, level);
        outputStream_.write(out, useResampler.get(), stereo, Balance.get());
        // Reloaded on every transmit block, so the countdown starts with the first receive block
        // after ptt is released.
        txToRxCount_ = changeOverBlocks;
        return;
    }
    bool hold = false;
    if (txToRxCount_ > 0) {
        --txToRxCount_;
        hold = true;
    }
    // The mirror case: the first changeOverBlocks blocks after ptt is pressed run with the gain
    // held.
    rxToTxCount_ = changeOverBlocks;
    const bool reduce = mode_->rnnoise.get();
    buff<float> out;
    // The transmit gain stage stays in use for the first part of the change-over. With 10 blocks
    // and a threshold of 5, the count reads 9, 8, 7, 6 for four blocks on txagc; rxagc then takes
    // over, still held until the count has run out.
    if (txToRxCount_ > changeOverThreshold) {
        out = txagc.get()->process(std::move(audio), hold, true, level);
    } else {
        // The noise stage applies the receive volume after the reducer.
        out = rxagc.get()->process(std::move(audio), hold, !reduce, level);
    }
    if (reduce) {
        out = noiseStage_.process(std::move(out), stereo, mode_->rnnoiseSquelch.get(), *rxagc.get(), *noiseAgc_, hold,
                                  level);
    }
    outputStream_.write(out, useResampler.get(), stereo, Balance.get());
    if (SendAudio.get()) sendAudio(out, stereo);
}

void vtrx::sendAudio(const buff<float>& audio, bool stereo)
{
    if (!newAudio) return;
    // Listeners get mono: from interleaved pairs the first sample of each is kept, so 1024 values
    // become 512.
    buff<float> copy(stereo ? audio.size() / 2 : audio.size());
    if (stereo) {
        for (std::uint32_t i = 0; i < copy.size(); ++i) copy[i] = audio[2 * i];
    } else {
        audio.copy(copy);
    }
    arrayHandle* handle = makeArrayHandle(copy);
    const bool queued = queueRenderUpdate([this, handle] {
        if (const arrayCallback callback = newAudio.get()) {
            callback(handle);
        } else {
            delete handle;
        }
    });
    // An update that was not queued never runs, so the handle must be freed here.
    if (!queued) delete handle;
}

} // namespace vc
