#include "modes/freedv/freedv_mod_demod.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/audio/mic_curve.h"
#include "core/radio/vtrx.h"
#include "dsp/helpers/finite_or.h"
#include "dsp/speech/mic_kernel.h"
#include "frame/runtime/engine_log.h"
#include "modes/freedv/freedv_modes.h"

namespace vc {
namespace {

constexpr std::int64_t mirrorBelowHz = 10'000'000;
constexpr float lowEdgeHz = 100.0f;
constexpr std::uint32_t rxTaps = 1536;

std::int16_t saturate16(float v) noexcept
{
    if (!(v > -32768.0f)) return v != v ? 0 : -32768; // NaN gives silence
    if (v >= 32767.0f) return 32767;
    return static_cast<std::int16_t>(v);
}

} // namespace

FreeDVModDemod::FreeDVModDemod(std::shared_ptr<syncTask> strand)
    : FreeDVModDemod(std::move(strand), FreeDVApi::instance())
{
}

FreeDVModDemod::FreeDVModDemod(std::shared_ptr<syncTask> strand, FreeDVApi& api)
    : modDemod(std::move(strand)), api_(api)
{
    if (!api_.load()) return;
    for (const std::int32_t number : api_.modes())
        Modes.add(std::make_shared<ValueLabelItem>(this->strand(), number, freedv::findOffered(number)->label));
    {
        std::lock_guard guard(lock_);
        if (!openMode(Mode.get()))
            engineLog().error("FreeDVModDemod: {} does not open mode {}", api_.fileName(), Mode.get());
    }
    Mode.onSet([this] { onMode(); });
}

FreeDVModDemod::~FreeDVModDemod()
{
    if (handle_ == nullptr) return;
    std::fputs("closing fdv\r\n", stdout);
    api_.close(handle_);
    std::fputs("closed fdv\r\n", stdout);
    std::fflush(stdout);
}

std::int32_t FreeDVModDemod::openModem() const
{
    std::lock_guard guard(lock_);
    return number_;
}

std::uint32_t FreeDVModDemod::ringAhead() const
{
    std::lock_guard guard(lock_);
    return ringAhead_;
}

void FreeDVModDemod::onMode()
{
    const std::int32_t wanted = Mode.get();
    std::int32_t kept = 0;
    {
        std::lock_guard guard(lock_);
        // Also the echo of the restore below: the open modem stays as it is.
        if (wanted == number_) return;
        if (api_.offers(wanted)) {
            if (!openMode(wanted))
                engineLog().error("FreeDVModDemod.Mode: {} did not open mode {}", api_.fileName(), wanted);
            return;
        }
        kept = number_;
        engineLog().error("FreeDVModDemod.Mode: {} is not a mode {} opens, {} kept", wanted, api_.fileName(), kept);
    }
    Mode.set(kept, true);
}

bool FreeDVModDemod::openMode(std::int32_t mode)
{
    if (!api_.loaded()) return false;
    if (handle_ != nullptr) api_.close(handle_);
    handle_ = api_.open(mode);
    number_ = -1;
    if (handle_ == nullptr) return false;
    shape_ = api_.shape(handle_);
    if (shape_.speechRate == 0) {
        api_.close(handle_);
        handle_ = nullptr;
        return false;
    }
    number_ = mode;
    demodIn_ = buff<complexf>(static_cast<std::uint32_t>(shape_.maxModem), complexf(0.0f, 0.0f));
    speechOut_ = buff<std::int16_t>(static_cast<std::uint32_t>(shape_.maxSpeech), std::int16_t{0});
    speechIn_ = buff<std::int16_t>(static_cast<std::uint32_t>(shape_.speech), std::int16_t{0});
    modemOut_ = buff<complexf>(static_cast<std::uint32_t>(shape_.nomModem), complexf(0.0f, 0.0f));
    realModem_.assign(static_cast<std::size_t>(shape_.nomModem), 0);
    decimation_ = 48000 / shape_.modemRate;
    frameSpan_ = std::int64_t{decimation_} * shape_.nomModem;
    step_ = static_cast<float>(frameSpan_) / static_cast<float>(shape_.speech);
    const std::int32_t speechFactor = 48000 / shape_.speechRate;
    const auto* offered = freedv::findOffered(mode);
    // A modem at 48 kHz fills every output sample at full scale already; the
    // zero-stuffed ones need the gain that brings their frames to full scale.
    txScale_ = decimation_ == 1 ? 1.0f
                                : static_cast<float>(speechFactor) / 34000.0f * (offered ? offered->txGain : 1.0f);

    const float top = static_cast<float>(shape_.speechRate) / 2.222f;
    txFilter_ = fftFilter(equalisedMicKernel(lowEdgeHz, top, micCurveNow(micCurvePoints), false), block);
    rxFilter_ = fftFilter(lowEdgeHz, top, 48000, rxTaps, block);
    resetPositions();

    std::printf("%d\r\n%d\r\n%d\r\n%d\r\n%d\r\n%d\r\n", shape_.maxSpeech, shape_.maxModem, shape_.speech,
                shape_.nomModem, shape_.speechRate, shape_.modemRate);
    std::fflush(stdout);
    return true;
}

void FreeDVModDemod::resetPositions()
{
    demodFill_ = 0;
    std::fill(ring_.begin(), ring_.end(), std::int16_t{0});
    ringWrite_ = 0;
    ringAhead_ = ringSize / 2;
    rxInput_ = 0;
    rxPlace_ = 0;
    speechFill_ = 0;
    framePos_ = 0;
    nextSpeech_ = 0;
    nextModem_ = 0;
}

bool FreeDVModDemod::mirrored() const
{
    const auto v = owner();
    return v && v->vfo.get() < mirrorBelowHz;
}

buff<float> FreeDVModDemod::demodulate(buff<complexf> iq)
{
    buff<float> audio(iq.size(), 0.0f);
    const bool mirror = mirrored();
    std::lock_guard guard(lock_);
    if (handle_ == nullptr) return audio;
    for (std::uint32_t at = 0; at < iq.size(); at += block) {
        const std::uint32_t n = std::min(block, iq.size() - at);
        demodulateBlock(buff<complexf>(iq, at, n), buff<float>(audio, at, n), mirror);
    }
    return audio;
}

void FreeDVModDemod::demodulateBlock(buff<complexf> iq, buff<float> audio, bool mirror)
{
    const std::int64_t n = iq.size();
    buff<complexf> levelled(iq.size());
    iq.copy(levelled);
    leveller_.process(levelled);

    std::int32_t need = api_.nin(handle_);
    while (rxInput_ < n) {
        if (demodFill_ >= need) {
            const std::int32_t got = api_.comprx(handle_, speechOut_.data(), reinterpret_cast<COMP*>(demodIn_.data()));
            demodFill_ = 0;
            const std::int32_t count = std::clamp(got, 0, shape_.maxSpeech);
            for (std::int32_t k = 0; k < count; ++k) {
                ring_[ringWrite_] = speechOut_[static_cast<std::uint32_t>(k)];
                ringWrite_ = (ringWrite_ + 1) % ringSize;
                // A full ring loses its oldest sample: the reader moves with the writer.
                ringAhead_ = std::min(ringAhead_ + 1, ringSize);
            }
            need = api_.nin(handle_);
        }
        // nin never exceeds the modem's maximum; a library that says otherwise
        // would have its input written past the buffer.
        need = std::clamp(need, 1, shape_.maxModem);
        while (demodFill_ < need && rxInput_ < n) {
            complexf z = levelled[static_cast<std::uint32_t>(rxInput_)];
            if (mirror) z = std::conj(z);
            demodIn_[static_cast<std::uint32_t>(demodFill_++)] = z;
            rxInput_ += decimation_;
        }
    }
    rxInput_ -= n;

    // One ring sample every step_ output samples, as a zero-stuffed impulse the
    // band-pass turns into the 48 kHz waveform: the impulse carries the step's
    // gain, and twice that, as the band-pass keeps only the positive frequencies
    // of which the audio is the real part (without it the speech plays 6 dB under
    // the library's own decoder).
    const float gain = 2.0f * step_ / 32768.0f;
    const std::int64_t unit = shape_.speech;
    buff<complexf> in = rxFilter_.inputView();
    in.fill(complexf(0.0f, 0.0f));
    for (std::int64_t i = (rxPlace_ + unit - 1) / unit; i < n; i = (rxPlace_ + unit - 1) / unit) {
        in[static_cast<std::uint32_t>(i)] = complexf(static_cast<float>(nextRingSample()) * gain, 0.0f);
        rxPlace_ += frameSpan_;
    }
    rxPlace_ -= n * unit;
    rxFilter_.process();
    const buff<complexf>& filtered = rxFilter_.outputView();
    for (std::uint32_t i = 0; i < audio.size(); ++i) audio[i] = filtered[i].real();
}

std::int16_t FreeDVModDemod::nextRingSample()
{
    // A modem that decodes nothing (no sync, data frames) writes nothing: the
    // reader then starts over half a ring of silence behind the writer, as after
    // an open, instead of lapping it and replaying speech a second old.
    if (ringAhead_ == 0) {
        for (std::uint32_t k = 1; k <= ringSize / 2; ++k) ring_[(ringWrite_ + ringSize - k) % ringSize] = 0;
        ringAhead_ = ringSize / 2;
    }
    const std::int16_t v = ring_[(ringWrite_ + ringSize - ringAhead_) % ringSize];
    --ringAhead_;
    return v;
}

void FreeDVModDemod::modulate(buff<complexf> mic, buff<complexf> out)
{
    out.fill(complexf(0.0f, 0.0f));
    const bool mirror = mirrored();
    const float micScale = static_cast<float>(finiteOr(compression.get(), 1.0) * 32000.0);
    {
        std::lock_guard guard(lock_);
        if (handle_ == nullptr) return;
        const std::uint32_t total = std::min(mic.size(), out.size());
        for (std::uint32_t at = 0; at < total; at += block) {
            const std::uint32_t n = std::min(block, total - at);
            modulateBlock(buff<complexf>(mic, at, n), buff<complexf>(out, at, n), micScale);
        }
    }
    if (mirror)
        for (std::uint32_t i = 0; i < out.size(); ++i) out[i] = std::conj(out[i]);
}

void FreeDVModDemod::modulateFrame()
{
    if (number_ == freedv::mode800XA) {
        api_.tx(handle_, realModem_.data(), speechIn_.data());
        for (std::uint32_t k = 0; k < modemOut_.size(); ++k) modemOut_[k] = complexf(realModem_[k], 0.0f);
    } else {
        api_.comptx(handle_, reinterpret_cast<COMP*>(modemOut_.data()), speechIn_.data());
    }
}

void FreeDVModDemod::modulateBlock(buff<complexf> mic, buff<complexf> out, float micScale)
{
    buff<complexf> in = txFilter_.inputView();
    in.fill(complexf(0.0f, 0.0f));
    mic.copy(in);
    txFilter_.process();
    const buff<complexf>& filtered = txFilter_.outputView();
    const std::int64_t speech = shape_.speech;
    for (std::uint32_t p = 0; p < out.size(); ++p) {
        if (framePos_ == frameSpan_) {
            // Every speech place of a frame lies before its end, so the frame is full here.
            modulateFrame();
            speechFill_ = 0;
            framePos_ = 0;
            nextSpeech_ = 0;
            nextModem_ = 0;
        }
        // The places are worked out once per sample taken or sent, not per output sample.
        if (framePos_ == nextSpeech_ && speechFill_ < speech) {
            speechIn_[static_cast<std::uint32_t>(speechFill_++)] = saturate16(filtered[p].real() * micScale);
            nextSpeech_ = speechFill_ < speech ? speechFill_ * frameSpan_ / speech : frameSpan_;
        }
        if (framePos_ == nextModem_) {
            out[p] = modemOut_[static_cast<std::uint32_t>(framePos_ / decimation_)] * txScale_;
            nextModem_ += decimation_;
        }
        ++framePos_;
    }
}

} // namespace vc
