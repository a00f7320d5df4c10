#pragma once
// One queued request: the work and a task name used only in log and dump texts.
#include "frame/objects/inplace_function.h"

namespace vc {

struct setItem {
    inplaceFunction fn;
    // Static text ("agc.Attack.set", "vtrx.processRxChunk"); never freed.
    const char* name = "";

    setItem() = default;
    setItem(inplaceFunction f, const char* taskName) : fn(std::move(f)), name(taskName) {}
};

} // namespace vc
