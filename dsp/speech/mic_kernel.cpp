/*
 * Shapes a band-pass in the frequency domain and turns it back into windowed taps.
 */
#include "dsp/speech/mic_kernel.h"

#include "dsp/design/band_pass.h"
#include "dsp/design/windows.h"
#include "dsp/fft/fft.h"
#include "dsp/kernels/elementwise.h"

namespace vc {

buff<complexf> equalisedMicKernel(float low, float high, const buff<float>& curve, bool preEmphasis)
{
    constexpr std::uint32_t n = micKernelTaps;
    const buff<complexf> spectrum = fft(designBandPassUnwindowed(low, high, 48000, n, n));
    const auto point = [&](std::uint32_t j) { return j < curve.size() ? curve[j] : 1.0f; };
    for (std::uint32_t k = 0; k < n; ++k) {
        // The upper half of the bins holds negative frequencies: k = 2047 is -23.4375 Hz.
        const float f = k < n / 2 ? float(k) * 48000.0f / float(n) : (float(k) - float(n)) * 48000.0f / float(n);
        float gain = 1.0f / float(n);
        if (low <= f && f < high) {
            // Below 0 Hz this factor is negative, -1 at -300 Hz, so those bins also change sign.
            if (preEmphasis) gain *= f / 300.0f;
            gain *= f >= 0.0f ? point(k) : point(n - 1 - k);
        }
        spectrum[k] *= gain;
    }
    return applyWindow(ifft(spectrum), blackmanHarris7(n));
}

} // namespace vc
