/*
 * Turns received blocks into display lines on the transceiver's strand and hands each one, as a
 * heap array with its frequency edges, to the front end's callback through the render queue.
 */
#include "core/radio/vtrx.h"

#include "dsp/buffer/array_handle.h"

namespace vc {

// The early return comes before `spectrum_` sees the block, so samples that arrive while nothing
// is bound are not collected for a later line. Otherwise `spectrum_` keeps its state from block to
// block, and whatever lines it returns are queued one by one in its order. The callback gets the
// received block's `rate` unchanged, next to each line's own `low` and `high`.
void vtrx::processRxSpectrumChunk(const buff<complexf>& iq, std::int64_t centre, std::int32_t rate,
                                  const buff<float>& wide, double nyquist)
{
    // Lines nobody draws cost a transform per frame for each transceiver.
    if (!newSpectrum) return;
    // The four properties are read once per block, so all lines of one block share the same zoom,
    // centre and speed; a change made meanwhile shows from the next block on.
    const spectrumView view{specZoom.get(), specFreq.get(), foregroundDisplay.get(), waterfallSpeed.get()};
    // The number of lines per block is not fixed: an empty result queues nothing, and three lines
    // would make three handles and three render tasks.
    for (const spectrumLine& line : spectrum_.process(iq, centre, rate, wide, nyquist, view)) {
        // From here the raw handle has exactly one owner at a time, and each path must end in one
        // release: by the front end after the callback, by the task when no callback is left, or
        // below when the task was not queued.
        arrayHandle* handle = makeArrayHandle(line.values);
        // The task runs later, when `line` is gone, so it copies the edges and the rate and takes
        // only the pointer to the values. It fetches the callback anew, because the binding tested
        // at the top may have been replaced or cleared by then.
        const bool queued = queueRenderUpdate([this, handle, low = line.low, high = line.high, rate] {
            if (const spectrumCallback callback = newSpectrum.get()) {
                callback(handle, low, high, rate);
            } else {
                // The slot was emptied after the line was queued: no front end will receive the
                // handle, so the task frees it itself.
                delete handle;
            }
        });
        // A task that was not queued never runs, so neither of its branches can release the
        // handle. Once queueing succeeded, the handle must not be touched here: the task may
        // already have run and the front end freed it.
        if (!queued) delete handle;
    }
}

} // namespace vc
