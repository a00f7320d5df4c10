/*
 * Binds the FreeDV library at run time and finds out which modes it can really serve. Loading
 * resolves the entry points, checks that the needed ones exist and then opens each offered mode
 * once to test its rates. The mode list is filled only after that check, because probing calls
 * through the resolved pointers.
 */
#include "modes/freedv/freedv_api.h"

#include <algorithm>

#include "frame/runtime/engine_log.h"
#include "modes/freedv/freedv_modes.h"

namespace vc {

FreeDVApi& FreeDVApi::instance()
{
    // Allocated once and never deleted, so no destructor runs at exit while other code may still
    // call in.
    static FreeDVApi* api = new FreeDVApi();
    return *api;
}

bool FreeDVApi::offers(std::int32_t mode) const noexcept
{
    return loaded() && std::find(modes_.begin(), modes_.end(), mode) != modes_.end();
}

bool FreeDVApi::complete() const noexcept
{
    bool all = true;
// A missing entry counts only if it is marked as used; optional ones may stay null.
#define VC_FREEDV_CHECK(member, symbol, type, used) all = all && (!(used) || member != nullptr);
    VC_FREEDV_ENTRIES(VC_FREEDV_CHECK)
#undef VC_FREEDV_CHECK
    return all;
}

freedvShape FreeDVApi::shape(struct freedv* handle) const
{
    freedvShape s;
    s.speechRate = speechRate(handle);
    s.modemRate = modemRate(handle);
    s.maxSpeech = maxSpeechSamples(handle);
    s.maxModem = maxModemSamples(handle);
    s.speech = speechSamples(handle);
    s.nomModem = nomModemSamples(handle);
    // The 48 kHz side steps by whole factors of both rates; a data modem (speech
    // rate 0) or a rate that does not divide 48000 has no place in a voice mode.
    const bool usable = s.speechRate > 0 && s.modemRate > 0 && s.speechRate <= 48000 && s.modemRate <= 48000 &&
                        48000 % s.speechRate == 0 && 48000 % s.modemRate == 0 && s.speech > 0 && s.nomModem > 0 &&
                        s.maxSpeech >= s.speech && s.maxModem > 0;
    // An unusable handle gives an all-default shape, which callers recognise by a speech rate of
    // 0. A rate of 8000 passes, as 48000 / 8000 = 6, while 11025 leaves a remainder and fails.
    return usable ? s : freedvShape{};
}

void FreeDVApi::probeModes()
{
    modes_.clear();
    for (const auto& m : freedv::offeredModes()) {
        struct freedv* h = open(m.number);
        if (h == nullptr) {
            engineLog().info("freedv mode {} ({}) not opened by {}", m.label, m.number, fileName());
            continue;
        }
        if (shape(h).speechRate > 0)
            modes_.push_back(m.number);
        else
            engineLog().info("freedv mode {} ({}) has no speech path in {}", m.label, m.number, fileName());
        // Closes each opened handle whether or not the mode was accepted; a failed open has
        // nothing to close.
        close(h);
    }
}

bool FreeDVApi::load()
{
    return loader_.load([this](const platform::runtimeLibrary& library) {
        spdlog::logger& log = engineLog();
#define VC_FREEDV_RESOLVE(member, symbol, type, used) \
    member = reinterpret_cast<type>(platform::loadDllFunction(library, symbol, log));
        VC_FREEDV_ENTRIES(VC_FREEDV_RESOLVE)
#undef VC_FREEDV_RESOLVE
        if (!complete()) {
            engineLog().info("freedv {} lacks an entry the mode calls: FreeDV stays silent", fileName());
// Clears the entries that did resolve as well, so a rejected library leaves no partial set of
// pointers behind.
#define VC_FREEDV_CLEAR(member, symbol, type, used) member = nullptr;
            VC_FREEDV_ENTRIES(VC_FREEDV_CLEAR)
#undef VC_FREEDV_CLEAR
            return false;
        }
        // Has to precede the probe, which opens its handles through `open`.
        if (openWrapper_ != nullptr) open = openWrapper_;
        probeModes();
        return true;
    });
}

} // namespace vc
