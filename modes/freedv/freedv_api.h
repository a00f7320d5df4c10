#pragma once
// The FreeDV functions of codec2, resolved from "libcodec2.so.1.0" opened at run
// time and never linked: a machine without codec2 runs every other mode, and
// FreeDV stays silent. codec2's own header gives the signatures only.
//
// A table is usable only when complete: a library that lacks any of the twelve
// entries the mode calls counts as no library (the three squelch and clip
// entries are resolved for completeness but never called, so they may be null).
// Threads. load() runs under the table's lock; the entries and the list of modes
// the library opens are written before loaded() turns true (release) and never
// again, so a caller that has seen loaded() reads them from any thread without
// a lock. The process-wide table is never destroyed: a mode's strand may still
// call through it while exit() runs.
#include <codec2/freedv_api.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/runtime/runtime_table_loader.h"

namespace vc {

#define VC_FREEDV_FN(name) decltype(&::name)
// The 15 entries in the order they are resolved: member, exported name, type,
// whether the mode calls it.
#define VC_FREEDV_ENTRIES(X)                                                                          \
    X(tx, "freedv_tx", VC_FREEDV_FN(freedv_tx), true)                                                 \
    X(comptx, "freedv_comptx", VC_FREEDV_FN(freedv_comptx), true)                                     \
    X(comprx, "freedv_comprx", VC_FREEDV_FN(freedv_comprx), true)                                     \
    X(open, "freedv_open", VC_FREEDV_FN(freedv_open), true)                                           \
    X(close, "freedv_close", VC_FREEDV_FN(freedv_close), true)                                        \
    X(maxSpeechSamples, "freedv_get_n_max_speech_samples", VC_FREEDV_FN(freedv_get_n_max_speech_samples), true) \
    X(maxModemSamples, "freedv_get_n_max_modem_samples", VC_FREEDV_FN(freedv_get_n_max_modem_samples), true) \
    X(speechRate, "freedv_get_speech_sample_rate", VC_FREEDV_FN(freedv_get_speech_sample_rate), true) \
    X(modemRate, "freedv_get_modem_sample_rate", VC_FREEDV_FN(freedv_get_modem_sample_rate), true)    \
    X(nin, "freedv_nin", VC_FREEDV_FN(freedv_nin), true)                                              \
    X(nomModemSamples, "freedv_get_n_nom_modem_samples", VC_FREEDV_FN(freedv_get_n_nom_modem_samples), true) \
    X(speechSamples, "freedv_get_n_speech_samples", VC_FREEDV_FN(freedv_get_n_speech_samples), true) \
    X(setSquelchEn, "freedv_set_squelch_en", VC_FREEDV_FN(freedv_set_squelch_en), false)              \
    X(setSnrSquelchThresh, "freedv_set_snr_squelch_thresh", VC_FREEDV_FN(freedv_set_snr_squelch_thresh), false) \
    X(setClip, "freedv_set_clip", VC_FREEDV_FN(freedv_set_clip), false)

// What one open modem reports about itself, read once at open.
struct freedvShape {
    std::int32_t maxSpeech = 0;
    std::int32_t maxModem = 0;
    std::int32_t speech = 0;
    std::int32_t nomModem = 0;
    std::int32_t speechRate = 0;
    std::int32_t modemRate = 0;
};

class FreeDVApi {
public:
    static constexpr const char* defaultFileName = "libcodec2.so.1.0";
    static constexpr int entryCount = 15;

    // The process-wide table (created on first use, thread-safe, never destroyed).
    static FreeDVApi& instance();

    // A table of its own over `fileName` (tests name a missing library or wrap entries).
    explicit FreeDVApi(std::string fileName = defaultFileName) : loader_(std::move(fileName), "freedv") {}
    FreeDVApi(const FreeDVApi&) = delete;
    FreeDVApi& operator=(const FreeDVApi&) = delete;

    // Opens the library, resolves every entry and probes which of the offered
    // modes it opens, once; after a failure the next call tries again. Logs
    // "freedv loaded dll {}" or "freedv failed to load dll {}", "failed to load {}"
    // for each entry the library lacks, and an info line when a needed one is
    // missing. True when the table is complete.
    bool load();
    bool loaded() const noexcept { return loader_.loaded(); }
    const std::string& fileName() const noexcept { return loader_.fileName(); }

    // The offered mode numbers this library opens with a speech path, in the
    // offered order (empty before a successful load).
    const std::vector<std::int32_t>& modes() const noexcept { return modes_; }
    bool offers(std::int32_t mode) const noexcept;

    // Before load() only: replaces the open entry, so tests can configure every
    // modem the mode opens (test frames). Null restores the library's own.
    void wrapOpen(decltype(&::freedv_open) open) noexcept { openWrapper_ = open; }

    // The shape of an open modem, or an empty shape (speech rate 0) for a modem
    // without a speech path.
    freedvShape shape(struct freedv* handle) const;

#define VC_FREEDV_MEMBER(member, symbol, type, used) type member = nullptr;
    VC_FREEDV_ENTRIES(VC_FREEDV_MEMBER)
#undef VC_FREEDV_MEMBER

private:
    bool complete() const noexcept;
    void probeModes();

    runtimeTableLoader loader_;
    decltype(&::freedv_open) openWrapper_ = nullptr;
    std::vector<std::int32_t> modes_;
};

} // namespace vc
