#include "core/radio/vtrx.h"

#include "core/audio/audio_provider.h"
#include "core/radio/frequency_arithmetic.h"
#include "core/radio/mod_demod.h"
#include "core/radio/radio.h"
#include "dsp/design/band_pass.h"
#include "dsp/design/minimum_phase.h"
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
    defaultsSource.store(source != nullptr ? source : &providerDefaults);
}

vtrx::vtrx(std::shared_ptr<syncTask> strand) : asyncObject(std::move(strand))
{
    for (auto& slot : receiverSlots) slot.store(-1, std::memory_order_relaxed);
}

// The mode's owner link is weak, so a mode that outlives this transceiver sees no owner.
vtrx::~vtrx() = default;

std::shared_ptr<vtrx> vtrx::self() { return std::static_pointer_cast<vtrx>(shared_from_this()); }

template <class Body>
bool vtrx::postToRadio(const char* task, Body body)
{
    const auto owner = radio_.lock();
    if (!owner) {
        engineLog().error("{} without a radio", task);
        return false;
    }
    // The task runs only on the radio's strand, which the radio owns: the radio
    // is alive whenever it runs, and the shared reference keeps this transceiver.
    Radio* target = owner.get();
    owner->queueSeq(setItem([v = self(), target, body]() mutable { body(*target, v); }, task));
    return true;
}

void vtrx::create()
{
    for (auto& slot : receiverSlots) slot.store(-1);

    rxagc.set(std::make_shared<agc>(strand()), true);
    txagc.set(std::make_shared<agc>(strand()), true);
    // Receive audio stays silent during and just after transmission until the front end raises it.
    txagc.get()->Volume.set(0.0f, true);
    noiseAgc_ = std::make_shared<agc>(strand());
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
    specZoom.onSet([this] { spectrumFill_ = 0; });
    rxagc.onSet([this] { keepGainStage(rxagc, rxagcKept_, "rxagc"); });
    txagc.onSet([this] { keepGainStage(txagc, txagcKept_, "txagc"); });
}

void vtrx::keepGainStage(asyncProperty<std::shared_ptr<agc>>& stage, std::shared_ptr<agc>& kept, const char* name)
{
    if (auto now = stage.get()) {
        kept = std::move(now);
        return;
    }
    engineLog().error("vtrx.{}.set without an agc", name);
    if (kept) stage.set(kept, false);
}

void vtrx::pttChanged()
{
    if (ptt.get()) {
        transmitting_.store(true);
        postToRadio("radio.setPtt", [](Radio& r, const std::shared_ptr<vtrx>& v) { r.setPtt(v->ptt.get(), v); });
        keyDownActive_ = true;
        keyDownCount_ = 0;
        keyUpActive_ = false;
        txFilter_.reset();
        if (mode_) {
            mode_->pttReleased.store(false);
            mode_->armTxDelay(true);
        }
        return;
    }
    if (mode_) {
        mode_->pttReleased.store(true);
        mode_->armTxDelay(false);
        // The transmit chain sends the mode's tail, then tells the radio.
        keyUpActive_ = true;
        keyUpCount_ = 0;
        return;
    }
    keyUp();
}

void vtrx::keyUp()
{
    transmitting_.store(false);
    postToRadio("radio.setPtt", [](Radio& r, const std::shared_ptr<vtrx>& v) { r.setPtt(v->ptt.get(), v); });
}

void vtrx::vfoChanged()
{
    setRxFrequency(vfo.get());
    updateSpecFreq();
    if (mode_) mode_->setVfo(vfo.get());
}

void vtrx::updateSpecFreq() { specFreq.set(saturatingAdd(vfo.get(), specOffset.get()), true); }

void vtrx::selectOutput() { outputStream_.setStreamId(muted.get() || !started_ ? 0 : audioOutput.get()); }

void vtrx::selectInput() { inputStream_.setStreamId(muted.get() || !started_ ? 0 : audioInput.get()); }

void vtrx::delayAudioChanged()
{
    if (DelayAudio.get()) {
        delayRing_ = buff<float>(delayRingSamples, 0.0f);
        delayPos_ = 0;
        delayFilled_ = false;
    } else {
        delayRing_ = buff<float>();
    }
}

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
    if (mode_ && mode_ != mode) mode_->releaseOwner(this);
    mode_ = std::move(mode);
    mode_->setOwner(self());
    mode_->init();
    ModClosing.set(false, true);
    setRxFilter(rxFilterLow(), rxFilterHigh());
}

void vtrx::setRxFilter(std::int32_t low, std::int32_t high)
{
    rxFilterLow_.store(low);
    rxFilterHigh_.store(high);
    if (ModClosing.get()) return;

    std::int32_t rate = mode_ ? mode_->sampleRate() : 48000;
    if (rate <= 0) {
        engineLog().error("setRxFilter mode rate {}", rate);
        rate = 48000;
    }
    if (mode_ && mode_->minimumPhaseRx)
        rxFilter_.setKernel(minimumPhase(designBandPass(static_cast<float>(low), static_cast<float>(high), rate,
                                                        filterTaps, filterTaps)));
    else
        rxFilter_.setBand(static_cast<float>(low), static_cast<float>(high), rate, filterTaps, filterPartition);
    if (mode_) mode_->setRxFilter(low, high);
    setRxFrequency(vfo.get());
}

void vtrx::setTxFilter(std::int32_t low, std::int32_t high)
{
    txFilter_.setBand(static_cast<float>(low), static_cast<float>(high), 48000, filterTaps, filterPartition);
    if (mode_) mode_->setTxFilter(low, high);
}

void vtrx::setRxFrequency(std::int64_t frequency)
{
    postToRadio("radio.setRxFrequency", [frequency](Radio& r, const std::shared_ptr<vtrx>& v) {
        r.setRxFrequency(frequency, *v, v->ADCs.get());
    });
}

void vtrx::processRxChunk(buff<complexf> block, std::int64_t centre, std::int32_t rate, buff<float>, double nyquist,
                          std::int32_t adc)
{
    lastChunk_ = {centre, rate, adc, nyquist, block.size()};
    rxChunks_.fetch_add(1, std::memory_order_relaxed);
}

void vtrx::modulate(std::int32_t) { txRequests_.fetch_add(1, std::memory_order_relaxed); }

void vtrx::transmitBlock(buff<complexf> samples)
{
    postToRadio("radio.transmit",
                [samples](Radio& r, const std::shared_ptr<vtrx>&) mutable { r.transmit(std::move(samples)); });
}

} // namespace vc
