#pragma once
// The receive leveller in front of the FreeDV demodulator: codec2 expects its
// input near 16-bit full scale, while the transceiver's IQ may be at any level.
// A fast attack (0.01 s) pulls the gain down to 1 / (1.2 x the block's peak), a
// slow decay (0.2 s) lets it rise again only after a 2 s hang, capped at 80 dB;
// the output is the sample x 20000 x gain. The block's peak is known before its
// first sample goes out, so a block more than 6 dB over the aim (the first one,
// a signal after silence) starts at its aim: let through at the starting gain of
// 200 it costs 2020 1.4 % of its bits at 10 dB where the library's own loop loses
// none. A non-finite sample becomes 0. One owner, one thread.
#include "dsp/buffer/buff.h"

namespace vc {

class freedvLeveller {
public:
    // Levels `block` in place (48 kHz).
    void process(buff<complexf>& block);
    double gain() const noexcept { return gain_; }

private:
    double gain_ = 200.0;
    double hang_ = 0.0;
};

} // namespace vc
