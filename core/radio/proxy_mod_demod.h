#pragma once
// A mode implemented by the front end: every receive block and every transmit
// block is handed to its callbacks synchronously, on the pool worker that runs
// the transceiver, and holds that transceiver up until they return.
//
// rxChunk receives one complex array sharing the filtered receive block; the
// audio is the real part of the block as it stands after the call, so the front
// end may write its audio into the I components. getTxChunk receives two
// complex arrays: the microphone block (both parts 0.707 × the microphone
// sample) and the transmit block it fills. The front end owns every array
// handle it is given and frees each with complexArray_delete.
#include "core/radio/mod_demod.h"
#include "frame/objects/callback_slot.h"
#include "frame/objects/callbacks.h"
#include "frame/objects/object_handle.h"

namespace vc {

class proxyModDemod : public modDemod {
public:
    explicit proxyModDemod(std::shared_ptr<syncTask> strand);

    buff<float> demodulate(buff<complexf> iq) override;
    void modulate(buff<complexf> mic, buff<complexf> out) override;

    CallbackSlot<arrayCallback> rxChunk;
    CallbackSlot<arrayPairCallback> getTxChunk;
};

} // namespace vc
