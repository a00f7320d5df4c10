#pragma once
// How a transceiver's files post work to its radio's strand (vtrx::postToRadio).
#include "core/radio/radio.h"
#include "core/radio/vtrx.h"
#include "frame/runtime/engine_log.h"

namespace vc {

template <class Body>
bool vtrx::postToRadio(const char* task, Body body)
{
    const auto owner = radio_.lock();
    if (!owner) {
        engineLog().error("{} without a radio", task);
        return false;
    }
    // The task runs only on the radio's strand, which the radio owns: the radio
    // is alive whenever it runs, and the shared reference keeps this transceiver.
    Radio* target = owner.get();
    owner->queueSeq(setItem([v = self(), target, body]() mutable { body(*target, v); }, task));
    return true;
}

} // namespace vc
