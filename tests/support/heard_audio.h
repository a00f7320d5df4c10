#pragma once
// What a transceiver hears, gathered inside its chain: the proxy mode's block
// callback appends the real part of every block it is handed to `audio`. The
// front end's audio notices may drop blocks when it is slow to take them; the
// callback runs inside the chain and sees them all. It is a plain function
// pointer, so the listening test is found through a static pointer, cleared
// (under the lock) before `audio` goes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/radio/proxy_mod_demod.h"
#include "core/radio/radio.h"
#include "core/radio/vtrx.h"
#include "dsp/buffer/array_handle.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "support/on_strand.h"

namespace vc::test {

struct heardAudio {
    static inline std::mutex heardLock;
    static inline std::vector<float>* heard = nullptr;
    static void onBlock(arrayHandle* h)
    {
        const buff<complexf> b = arrayBuff<complexf>(h);
        std::lock_guard guard(heardLock);
        if (heard)
            for (const complexf& z : b) heard->push_back(z.real());
        delete h;
    }
    std::vector<float> audio;

    heardAudio() = default;
    heardAudio(const heardAudio&) = delete;
    heardAudio& operator=(const heardAudio&) = delete;
    ~heardAudio()
    {
        std::lock_guard guard(heardLock);
        heard = nullptr;
    }

    // Before the radio's start: a transceiver of `radio` at `vfo`, in a proxy
    // mode on a strand of `pool`, started, every block it hears gathered here.
    std::shared_ptr<vtrx> listenOn(Radio& radio, sothreadPool& pool, std::int64_t vfo)
    {
        {
            std::lock_guard guard(heardLock);
            heard = &audio;
        }
        const auto v = onStrandOf(radio, [&radio, vfo] {
            radio.addVtrx(vfo, 0, 0);
            return radio.vtrxs().back();
        });
        onStrandOf(*v, [&pool, v] {
            auto mode = std::make_shared<proxyModDemod>(std::make_shared<syncTask>(&pool));
            mode->rxChunk.bind(&onBlock);
            v->setModulation(std::move(mode));
            v->start();
        });
        return v;
    }
    std::size_t heardSoFar()
    {
        std::lock_guard guard(heardLock);
        return audio.size();
    }
};

} // namespace vc::test
