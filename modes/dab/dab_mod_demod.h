#pragma once
// A test bench for DAB mode-I synchronisation. It asks its transceiver for IQ
// at 2.048 MHz but listens to a synthetic frame of its own instead (a null of
// 2656 samples, the phase reference symbol with its 504-sample guard, marker
// impulses (1, 0) at 5208 and (2, 0) at 5712, silence to 196608): each received
// block only sets how many of the frame's samples go through the symbol finder
// (prsSync). On standard output: the frame's sample where each new strongest
// correlation lies, as "(re,im)", and per frame "best  position". No audio (32
// zeros a block), no transmission. Owner's strand; blocks over 512 are refused.
#include <memory>

#include "core/radio/mod_demod.h"
#include "modes/dab/prs_sync.h"

namespace vc {

class DABModDemod : public modDemod {
public:
    explicit DABModDemod(std::shared_ptr<syncTask> strand);

    buff<float> demodulate(buff<complexf> iq) override;
    std::int32_t sampleRate() override { return 2048000; }

    const buff<complexf>& testFrame() const noexcept { return frame_; }

private:
    dab::prsSync sync_;
    buff<complexf> frame_;
    std::uint32_t framePos_ = 0;
};

} // namespace vc
