#pragma once
// The spectrogram the FT8, FT4 and JS8 searches read: for every symbol-long block,
// two half-symbol time steps, two half-bin frequency steps and `bins` bins, one
// byte each in 0.5 dB steps (0 = -120 dB or less, 255 = +7.5 dB or more).
#include <cstdint>
#include <vector>

namespace vc::ft8 {

struct waterfall {
    int blocks = 0;
    int bins = 0;
    int noise = 0; // the 30 % point of the magnitudes' histogram, set by computeWaterfall
    std::vector<std::uint8_t> magnitudes; // blocks * 2 * 2 * bins

    waterfall(int blocks_, int bins_)
        : blocks(blocks_), bins(bins_), magnitudes(static_cast<std::size_t>(blocks_) * 4 * bins_)
    {
    }

    // Index of bin 0 of block k, time step t, frequency step f.
    std::size_t rowStart(int block, int timeStep, int freqStep) const
    {
        return ((static_cast<std::size_t>(block) * 2 + timeStep) * 2 + freqStep) * bins;
    }
};

// Fills `wf` from 16-bit-scaled samples: wf.blocks * 2 * wf.bins + 3 * wf.bins of
// them must be readable (an FFT of N = 4 * bins per half block). Uses the calling
// thread's FFT plan of N points.
void computeWaterfall(const float* samples, waterfall& wf);

} // namespace vc::ft8
