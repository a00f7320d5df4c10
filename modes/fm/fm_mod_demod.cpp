/*
 * Demodulates and generates FM. Receive turns IQ into discriminator steps, gathers them into
 * 512-sample partitions and hands each full one to the narrow or the wide path; a partly filled
 * partition waits for the next call. Transmit shapes the microphone, filters it, adds an optional
 * sub-tone and integrates the result into a carrier phase that runs on from block to block.
 */
#include "modes/fm/fm_mod_demod.h"

#include "core/audio/mic_curve.h"
#include "dsp/design/band_pass.h"
#include "dsp/design/windows.h"
#include "dsp/fft/fft.h"
#include "dsp/helpers/finite_or.h"
#include "dsp/kernels/elementwise.h"
#include "dsp/speech/mic_kernel.h"
#include "frame/runtime/engine_log.h"

#include <cmath>

namespace vc {

namespace {

constexpr std::uint32_t partition = 512;
constexpr std::uint32_t audioTaps = 1024;
constexpr double twoPi = 2.0 * 3.141592653589793;

// Bins of `taps` in [low, high) Hz at `rate` multiplied by corner / f, then the
// result windowed: a de-emphasis of 6 dB per octave from `corner` inside the band.
buff<complexf> deEmphasised(buff<complexf> taps, std::int32_t rate, float low, float high, float corner)
{
    const std::uint32_t n = taps.size();
    const buff<complexf> spectrum = fft(taps);
    for (std::uint32_t k = 0; k < n; ++k) {
        const float f = float(k) * float(rate) / float(n);
        float gain = 1.0f / float(n);
        if (low <= f && f < high) gain *= corner / f;
        spectrum[k] *= gain;
    }
    return applyWindow(ifft(spectrum), blackmanHarris7(n));
}

} // namespace

// The corner of 3183 Hz is 1 / (2 pi x 50 us). Sum and difference filters share one design, so
// both signals are delayed alike and can be added and subtracted sample by sample.
fmModDemod::fmModDemod(std::shared_ptr<syncTask> strand)
    : modDemod(std::move(strand)), steps_(partition, 0.0f), subcarrier_(partition, 0.0f),
      narrowFilter_(deEmphasised(designBandPassUnwindowed(300.0f, 3000.0f, narrowRate, audioTaps, audioTaps),
                                 narrowRate, 300.0f, 3000.0f, 300.0f),
                    partition),
      sumFilter_(deEmphasised(designBandPass(30.0f, 15000.0f, wideRate, audioTaps, audioTaps), wideRate, 3183.0f,
                              15000.0f, 3183.0f),
                 partition),
      differenceFilter_(
          deEmphasised(designBandPass(30.0f, 15000.0f, wideRate, audioTaps, audioTaps), wideRate, 3183.0f, 15000.0f, 3183.0f),
          partition),
      chain_(300.0f, 3000.0f, 0.97f),
      modFilter_(300.0f, 3000.0f, 48000, speechChain::clipTaps, speechChain::blockSize)
{
}

double fmModDemod::currentDeviation() const { return finiteOr(deviation.get(), 75000.0); }

std::int32_t fmModDemod::sampleRate()
{
    const double d = currentDeviation();
    // With a deviation of 0, wide_ decides; it is false until a block has run on the wide path.
    if (d == 0.0) return wide_ ? wideRate : narrowRate;
    return d < 12000.0 ? narrowRate : wideRate;
}

buff<float> fmModDemod::demodulate(buff<complexf> iq)
{
    const bool wide = sampleRate() == wideRate;
    if (wide != wide_) {
        wide_ = wide;
        fillIndex_ = 0;
    }
    const double d = currentDeviation();
    const double rxDeviation = d == 0.0 ? 75000.0 : d;
    // A smaller deviation needs more gain for the same loudness: 5000 Hz at 48 kHz gives about
    // 3.06, 75000 Hz at 384 kHz about 1.63.
    const float scale = static_cast<float>((wide ? wideRate : narrowRate) / (rxDeviation * 3.14));
    const bool stereo = Stereo.get();

    // Counts the partitions this block completes, which sizes the audio exactly: 100 samples
    // waiting plus 480 new ones complete one and leave 68. The wide path yields 2 x 512 / 8 = 128
    // floats for each.
    const std::uint32_t partitions = (fillIndex_ + iq.size()) / partition;
    const std::uint32_t perPartition = wide ? 2 * partition / (wideRate / narrowRate) : partition;
    buff<float> audio(partitions * perPartition);
    std::uint32_t done = 0;
    std::uint32_t written = 0;
    while (done < iq.size()) {
        const std::uint32_t m = std::min(iq.size() - done, partition - fillIndex_);
        discriminator_.process(iq.data() + done, m, scale, steps_.data() + fillIndex_);
        fillIndex_ += m;
        done += m;
        // A partition still short here means the block is used up; its samples stay in steps_ for
        // the next call.
        if (fillIndex_ < partition) break;
        if (wide)
            runWide(audio, written, stereo);
        else
            runNarrow(audio, written);
        written += perPartition;
        fillIndex_ = 0;
    }
    return audio;
}

void fmModDemod::runNarrow(const buff<float>& audio, std::uint32_t at)
{
    const buff<complexf>& in = narrowFilter_.inputView();
    // The const reference covers the view only; these writes fill the filter's own input.
    for (std::uint32_t i = 0; i < partition; ++i) in[i] = complexf(steps_[i], 0.0f);
    narrowFilter_.process();
    const buff<complexf>& out = narrowFilter_.outputView();
    for (std::uint32_t i = 0; i < partition; ++i) audio[at + i] = out[i].real();
}

void fmModDemod::runWide(const buff<float>& audio, std::uint32_t at, bool stereo)
{
    // The pilot and the difference filter run with stereo off too, so their history is current
    // when it is switched on.
    pilot_.process(steps_.data(), partition, subcarrier_.data());
    const buff<complexf>& sumIn = sumFilter_.inputView();
    const buff<complexf>& differenceIn = differenceFilter_.inputView();
    for (std::uint32_t i = 0; i < partition; ++i) {
        sumIn[i] = complexf(steps_[i], 0.0f);
        // Multiplying by the recovered subcarrier brings the difference signal down to audio,
        // where the same band filter can pick it out.
        differenceIn[i] = complexf(steps_[i] * subcarrier_[i], 0.0f);
    }
    sumFilter_.process();
    differenceFilter_.process();
    const buff<complexf>& sum = sumFilter_.outputView();
    const buff<complexf>& difference = differenceFilter_.outputView();
    constexpr std::uint32_t step = wideRate / narrowRate;
    // Keeps every eighth sample, 64 pairs per partition. The 15 kHz filters have to come first,
    // since 48 kHz audio holds nothing above 24 kHz without aliasing.
    for (std::uint32_t j = 0; j < partition / step; ++j) {
        const float s = sum[j * step].real();
        const float d = stereo ? difference[j * step].real() : 0.0f;
        audio[at + 2 * j] = s + d;
        audio[at + 2 * j + 1] = s - d;
    }
}

void fmModDemod::modulate(buff<complexf> mic, buff<complexf> out)
{
    if (mic.size() != speechChain::blockSize || out.size() != speechChain::blockSize) {
        engineLog().error("fmModDemod transmit block of {} into {} samples refused", mic.size(), out.size());
        out.fill(complexf(0.0f, 0.0f));
        return;
    }
    if (const int revision = micCurveRevisionNow(); revision != micEqRevision_) {
        // The revision is stored before the kernel is tried, so a refused curve is logged once and
        // not tried again until the revision changes.
        micEqRevision_ = revision;
        if (!chain_.setMicKernel(equalisedMicKernel(300.0f, 3000.0f, micCurveNow(micCurvePoints), true)))
            engineLog().error("fmModDemod microphone kernel refused");
    }
    const double gain = 2.0 * finiteOr(compression.get(), 1.0);
    measureTxLevel(chain_.shape(mic, static_cast<float>(gain)));
    // The chain writes straight into the filter's input, so shape, finish and process have to stay
    // in this order.
    chain_.finish(modFilter_.inputView());
    modFilter_.process();
    const buff<complexf>& voice = modFilter_.outputView();

    const double tone = finiteOr(CTCSS.get(), 0.0);
    double factor = 1.0;
    if (tone > 0.0) {
        ctcss_.addTo(voice, tone, 48000.0, 0.1f);
        // The factor applies to the sum of voice and tone, so it lowers both and leaves headroom
        // for the added tone.
        factor = 0.85;
    }
    // Radians per sample at full scale: a deviation of 5000 Hz gives about 0.65, or 0.56 with the
    // tone on. A deviation of 0 sends a plain carrier, unlike receive, which puts 75000 in its
    // place.
    const double perSample = twoPi * currentDeviation() * factor / 48000.0;
    double phase = txPhase_;
    for (std::uint32_t i = 0; i < out.size(); ++i) {
        phase += perSample * voice[i].real();
        out[i] = complexf(static_cast<float>(0.99 * std::cos(phase)), static_cast<float>(0.99 * std::sin(phase)));
    }
    // Carrying the phase over avoids a jump at the block edge, and the remainder keeps it small
    // over long transmissions.
    txPhase_ = std::fmod(phase, twoPi);
}

} // namespace vc
