/*
 * Lends each block to a front-end callback and, on receive, copies the real parts out as audio
 * once the callback has returned.
 */
#include "core/radio/proxy_mod_demod.h"

#include "dsp/buffer/array_handle.h"

namespace vc {

proxyModDemod::proxyModDemod(std::shared_ptr<syncTask> strand) : modDemod(std::move(strand)) {}

buff<float> proxyModDemod::demodulate(buff<complexf> iq)
{
    // With no callback set, the block's own real part becomes the audio.
    if (const arrayCallback callback = rxChunk.get()) callback(makeArrayHandle(iq));
    buff<float> audio(iq.size());
    for (std::uint32_t i = 0; i < iq.size(); ++i) audio[i] = iq[i].real();
    return audio;
}

void proxyModDemod::modulate(buff<complexf> mic, buff<complexf> out)
{
    if (const arrayPairCallback callback = getTxChunk.get()) callback(makeArrayHandle(mic), makeArrayHandle(out));
}

} // namespace vc
