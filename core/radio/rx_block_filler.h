#pragma once
// Collects a receiver's samples into blocks. The radio's filler writes straight
// into the receiver's block; a full block is handed on by reference (never
// copied) and the receiver starts a new one sized for its current rate.
#include <algorithm>
#include <cstdint>

#include "core/radio/hw_receiver.h"

namespace vc {

// `filler(first, n)` writes exactly n samples at `first`; `handOff(block)` takes
// each full block. Runs on the receiver's filling side.
template <class Filler, class HandOff>
void fillReceiverBlocks(hwReceiver& r, Filler& filler, std::int32_t count, HandOff&& handOff)
{
    r.takeRestart();
    while (count > 0) {
        const std::uint32_t room = r.block.size() - static_cast<std::uint32_t>(r.fill);
        const std::uint32_t n = std::min(static_cast<std::uint32_t>(count), room);
        filler(r.block.data() + r.fill, static_cast<std::int32_t>(n));
        r.fill += static_cast<std::int32_t>(n);
        if (static_cast<std::uint32_t>(r.fill) >= r.block.size()) {
            r.blocksCompleted.fetch_add(1, std::memory_order_relaxed);
            handOff(r.block);
            r.block = buff<complexf>(rxBlockSize(r.sampleRate.load(std::memory_order_relaxed)));
            r.fill = 0;
        }
        count -= static_cast<std::int32_t>(n);
    }
}

} // namespace vc
