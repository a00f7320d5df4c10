#pragma once
// A mode whose receive processing the front end runs on its own thread: every
// filtered receive block is copied, and the copy reaches rxChunk through the
// update queue with the block's sequence number (0 for the first block the mode
// sees, one more for each later one, wrapping as a 32-bit int). The audio is
// the block's real part, so the transceiver's audio path keeps running.
//
// The callback is read when the notice runs: bound at that moment, it owns the
// array from then on; unbound, the copy is freed there. A notice the update
// queue refuses frees its copy at once.
#include "core/radio/mod_demod.h"
#include "frame/objects/callback_slot.h"
#include "frame/objects/callbacks.h"

#include <atomic>
#include <cstdint>

namespace vc {

class clientModDemod : public modDemod {
public:
    explicit clientModDemod(std::shared_ptr<syncTask> strand);

    buff<float> demodulate(buff<complexf> iq) override;

    CallbackSlot<arrayIntCallback> rxChunk;

    // Blocks handed over so far (the next sequence number).
    std::uint32_t chunks() const noexcept { return chunkCounter_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> chunkCounter_{0};
};

} // namespace vc
