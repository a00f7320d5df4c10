/*
 * Generates the transmitter test signal and passes the real part of received IQ through as audio.
 * modulate() reads the three properties once, so a block has constant settings, and hands the
 * tone's phase to the next block through tonePhase_.
 */
#include "modes/siggen/sig_gen_mod_demod.h"

#include "dsp/helpers/finite_or.h"

#include <cmath>

namespace vc {

sigGenModDemod::sigGenModDemod(std::shared_ptr<syncTask> strand) : modDemod(std::move(strand)) {}

buff<float> sigGenModDemod::demodulate(buff<complexf> iq)
{
    buff<float> audio(iq.size());
    for (std::uint32_t i = 0; i < iq.size(); ++i) audio[i] = iq[i].real();
    return audio;
}

void sigGenModDemod::modulate(buff<complexf>, buff<complexf> out)
{
    constexpr double turn = 6.2831854;
    const double carrier = finiteOr(ampl1.get(), 1.0);
    const double tone = finiteOr(ampl2.get(), 0.0);
    // Radians per sample at 48000 Hz: 200 Hz gives about 0.0262, a full turn in 240 samples.
    const double step = finiteOr(freq2.get(), 200.0) * 2.0 * 3.1415927 * (1.0 / 48000.0);
    double phase = tonePhase_;
    for (complexf& z : out) {
        phase += step;
        if (phase > turn) phase -= turn;
        else if (phase < -turn) phase += turn;
        z = complexf(static_cast<float>(carrier + tone * std::cos(phase)), static_cast<float>(tone * std::sin(phase)));
    }
    // A tone far above the rate steps more than a turn per sample.
    tonePhase_ = std::fmod(phase, turn);
}

} // namespace vc
