// The transmit chain of a transceiver: keying and releasing the radio, the
// blocks the radio asks for, the delay loop of the microphone and VOX.
#include <algorithm>
#include <cmath>

#include "core/radio/mod_demod.h"
#include "core/radio/radio.h"
#include "core/radio/vtrx.h"
#include "core/radio/vtrx_radio_post.h"
#include "dsp/helpers/mic_to_complex.h"
#include "frame/runtime/engine_log.h"

namespace vc {

namespace {

constexpr complexf tuneCarrier{0.99f, 0.0f};

// Front-end values that are not numbers would freeze VOX in one state.
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

} // namespace

void vtrx::pttChanged()
{
    if (ptt.get()) {
        postToRadio("radio.setPtt", [](Radio& r, const std::shared_ptr<vtrx>& v) { r.setPtt(v->ptt.get(), v); });
        ramps_.keyDown(!mode_ || mode_->transmits);
        txFilter_.reset();
        txChunkPos_ = txFilter_.partitionSize();
        if (mode_) {
            mode_->pttReleased.store(false);
            mode_->armTxDelay(true);
        }
        transmitting_.store(true);
        return;
    }
    if (mode_) mode_->armTxDelay(false);
    if (!mode_) {
        ramps_.keyUp(0);
        keyUp();
        return;
    }
    ramps_.keyUp(mode_->txTailSamples);
    mode_->pttReleased.store(true);
    // The tail goes out as the radio asks for it; a radio that will not ask
    // says so, and the release happens at once. Without a radio nobody asks.
    if (!radio_.lock()) {
        ramps_.finishKeyUp();
        transmitting_.store(false);
        return;
    }
    postToRadio("radio.keyReleased", [](Radio& r, const std::shared_ptr<vtrx>& v) { r.keyReleased(v); });
}

void vtrx::keyUp()
{
    transmitting_.store(false);
    postToRadio("radio.setPtt", [](Radio& r, const std::shared_ptr<vtrx>& v) { r.setPtt(v->ptt.get(), v); });
}

void vtrx::releaseUnasked()
{
    if (ptt.get() || !ramps_.keyingUp() || !transmitting_.load()) return;
    ramps_.finishKeyUp();
    keyUp();
}

void vtrx::delayAudioChanged()
{
    delayLoop_ = DelayAudio.get() ? loopRecorder(delayRingSamples) : loopRecorder();
}

buff<float> vtrx::readMicrophone(std::uint32_t m)
{
    buff<float> mic(m);
    if (!DelayAudio.get()) {
        inputStream_.read(mic);
    } else if (delayLoop_.wantsLive(m)) {
        inputStream_.read(mic);
        delayLoop_.record(mic);
    } else {
        delayLoop_.play(mic);
    }
    return mic;
}

void vtrx::modulateDirect(const buff<complexf>& out)
{
    const buff<float> mic = readMicrophone(out.size());
    if (tune.get()) {
        // The microphone is still read, so that its stream keeps its place.
        for (complexf& z : out) z = tuneCarrier;
        return;
    }
    mode_->modulate(micToComplex(mic), out);
}

void vtrx::modulateChunked(const buff<complexf>& out)
{
    const std::uint32_t P = txFilter_.partitionSize();
    const bool filtered = mode_->useTxFilter;
    for (std::uint32_t produced = 0; produced < out.size();) {
        if (txChunkPos_ >= P) {
            buff<complexf> input = txFilter_.inputView();
            // A mode that writes nothing must send silence, not the previous chunk again.
            input.fill(complexf{});
            mode_->modulate(micToComplex(readMicrophone(P)), input);
            if (filtered) txFilter_.process();
            txChunkPos_ = 0;
        }
        const std::uint32_t take = std::min(out.size() - produced, P - txChunkPos_);
        (filtered ? txFilter_.outputView() : txFilter_.inputView()).copyTo(txChunkPos_, take, out, produced);
        txChunkPos_ += take;
        produced += take;
    }
}

void vtrx::modulate(std::int32_t samples)
{
    txRequests_.fetch_add(1, std::memory_order_relaxed);
    if (samples <= 0 || samples > maxTxRequest) {
        engineLog().error("vtrx.modulate of {} samples refused", samples);
        return;
    }
    const buff<complexf> out(static_cast<std::uint32_t>(samples), complexf{});
    if (mode_) {
        if (!mode_->transmits || tune.get() || txFilter_.partitionSize() == 0)
            modulateDirect(out);
        else
            modulateChunked(out);
    }
    ramps_.apply(out);
    transmitBlock(out);
    if (ramps_.released()) keyUp();
}

void vtrx::transmitBlock(buff<complexf> samples)
{
    postToRadio("radio.transmit",
                [samples](Radio& r, const std::shared_ptr<vtrx>&) mutable { r.transmit(std::move(samples)); });
}

void vtrx::voxStep(std::uint32_t samples, std::int32_t rate)
{
    if (!foregroundDisplay.get() || !useVox.get() || rate <= 0) return;
    const double threshold = finiteOr(VoxThreshold.get(), 0.4);
    const double hold = finiteOr(VoxHold.get(), 0.5);
    const double level = inputStream_.level();
    if (!ptt.get()) {
        if (level > threshold) {
            voxTimer_ = hold;
            ptt.set(true, true);
        }
        return;
    }
    if (level > 0.5 * threshold) {
        voxTimer_ = hold;
        return;
    }
    voxTimer_ -= static_cast<double>(samples) / rate;
    if (voxTimer_ <= 0.0) ptt.set(false, true);
}

} // namespace vc
