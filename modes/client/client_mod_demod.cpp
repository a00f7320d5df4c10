/*
 * Passes a copy of each receive block to the front end and returns the real part as audio.
 */
#include "modes/client/client_mod_demod.h"

#include "dsp/buffer/array_handle.h"

namespace vc {

clientModDemod::clientModDemod(std::shared_ptr<syncTask> strand) : modDemod(std::move(strand)) {}

buff<float> clientModDemod::demodulate(buff<complexf> iq)
{
    buff<complexf> copy(iq.size());
    iq.copy(copy);
    arrayHandle* handle = makeArrayHandle(copy);
    // The number is taken before queueing, so a refused notice leaves a gap in the sequence. The
    // handle has one owner on each path: callback, notice or this function.
    const auto sequence = static_cast<std::int32_t>(chunkCounter_.fetch_add(1, std::memory_order_relaxed));
    const bool queued = queueUpdate([this, handle, sequence] {
        if (const arrayIntCallback callback = rxChunk.get())
            callback(handle, sequence);
        else
            delete handle;
    });
    if (!queued) delete handle;

    buff<float> audio(iq.size());
    for (std::uint32_t i = 0; i < iq.size(); ++i) audio[i] = iq[i].real();
    return audio;
}

} // namespace vc
