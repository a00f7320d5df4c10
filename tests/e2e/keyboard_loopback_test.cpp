// Keyboard modes over the air: text queued on one transceiver goes out through
// its transmit chain and the loop-back test radio and arrives as another
// transceiver's newChars, measured as a character error rate.
#include <algorithm>
#include <cctype>
#include <ostream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/loopback_bench.h"
#include "modes/cw/cw_mod_demod.h"
#include "modes/psk/psk_mod_demod.h"
#include "modes/psk/psk_tables.h"
#include "modes/rtty/rtty_mod_demod.h"

namespace vc {
namespace {

std::string heard;
void onHeard(const char* t) { heard += t; }

// Edits (insertions, deletions, substitutions) from `sent` to the closest
// stretch of `got`, over the length of `sent`: text heard before and after the
// message costs nothing, anything missing or wrong inside it does. Letters
// compare without case, which Morse does not carry.
double characterErrorRate(const std::string& sent, const std::string& got)
{
    std::vector<std::size_t> row(got.size() + 1, 0), next(got.size() + 1);
    for (std::size_t i = 1; i <= sent.size(); ++i) {
        next[0] = i;
        for (std::size_t j = 1; j <= got.size(); ++j)
            next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (std::tolower(static_cast<unsigned char>(sent[i - 1])) ==
                                                                          std::tolower(static_cast<unsigned char>(got[j - 1]))
                                                                      ? 0u
                                                                      : 1u)});
        row.swap(next);
    }
    return double(*std::min_element(row.begin(), row.end())) / double(sent.size());
}

struct keyboardCase {
    const char* name;
    // The talker and the listener, made on the bench's global strand.
    std::function<std::shared_ptr<modDemod>(std::shared_ptr<syncTask>)> make;
    // Queues the text on the talker's mode.
    std::function<void(modDemod&, const std::string&)> queue;
    bool keysItself; // the mode raises ptt when text is queued and drops it when done
    std::string lead; // sent first, so that the receiver locks; not measured
    std::string message; // a "~" after it ends the transmission of the modes that do not key themselves
    std::int64_t ms;     // simulated time for the whole transmission
};
void PrintTo(const keyboardCase& c, std::ostream* os) { *os << c.name; }

template <class Mode>
void bindHeard(modDemod& m)
{
    auto& mode = static_cast<Mode&>(m);
    mode.newChars.bind(&onHeard, &mode);
}

template <class Mode>
keyboardCase textCase(const char* name, std::function<void(Mode&)> setup, bool keysItself, std::string lead,
                      std::string message, std::int64_t ms)
{
    return {name,
            [setup](std::shared_ptr<syncTask> strand) {
                auto m = std::make_shared<Mode>(std::move(strand));
                setup(*m);
                return std::static_pointer_cast<modDemod>(m);
            },
            [](modDemod& m, const std::string& text) { static_cast<Mode&>(m).QueueText(text, 0); },
            keysItself,
            std::move(lead),
            std::move(message),
            ms};
}

class KeyboardOverTheAir : public ::testing::TestWithParam<keyboardCase> {};

TEST_P(KeyboardOverTheAir, QueuedTextArrivesAsTheListenersText)
{
    const keyboardCase& c = GetParam();
    test::loopbackBench bench;
    heard.clear();
    auto talkerMode = c.make(bench.engine.global);
    auto listenerMode = c.make(bench.engine.global);
    const auto talker = bench.add(talkerMode);
    bench.add(listenerMode);
    if (dynamic_cast<PskModDemod*>(listenerMode.get())) bindHeard<PskModDemod>(*listenerMode);
    if (dynamic_cast<RTTYModDemod*>(listenerMode.get())) bindHeard<RTTYModDemod>(*listenerMode);
    if (dynamic_cast<cwModDemod*>(listenerMode.get())) bindHeard<cwModDemod>(*listenerMode);
    bench.start();

    c.queue(*talkerMode, c.lead + c.message + (c.keysItself ? "" : "~"));
    if (!c.keysItself) talker->ptt.requestSet(true);
    bench.settle();
    ASSERT_TRUE(bench.radio->ptt.get());
    bench.run(c.ms, 100);
    bench.engine.updates();

    EXPECT_EQ(bench.radio->droppedBlocks(), 0u);
    EXPECT_FALSE(bench.radio->ptt.get()) << "the transmission ended";
    const double cer = characterErrorRate(c.message, heard);
    RecordProperty("character_error_rate", std::to_string(cer));
    EXPECT_EQ(cer, 0.0) << "heard: " << heard;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, KeyboardOverTheAir,
    ::testing::Values(
        textCase<PskModDemod>("psk31", [](PskModDemod&) {}, false, "", "CQ CQ DE K1ABC K1ABC PSE K ", 12000),
        textCase<PskModDemod>("qpsk31", [](PskModDemod& m) { m.mode.requestSet(psk::qpsk31); }, false, "",
                              "CQ CQ DE K1ABC K1ABC PSE K ", 12000),
        textCase<PskModDemod>("psk63", [](PskModDemod& m) { m.mode.requestSet(psk::psk63); }, false, "",
                              "CQ CQ DE K1ABC K1ABC PSE K ", 8000),
        textCase<PskModDemod>("qpsk63", [](PskModDemod& m) { m.mode.requestSet(psk::qpsk63); }, false, "",
                              "CQ CQ DE K1ABC K1ABC PSE K ", 8000),
        textCase<PskModDemod>("psk125", [](PskModDemod& m) { m.mode.requestSet(psk::psk125); }, false, "",
                              "CQ CQ DE K1ABC K1ABC PSE K ", 6000),
        textCase<PskModDemod>("qpsk125", [](PskModDemod& m) { m.mode.requestSet(psk::qpsk125); }, false, "",
                              "CQ CQ DE K1ABC K1ABC PSE K ", 6000),
        textCase<RTTYModDemod>("rtty", [](RTTYModDemod& m) { m.rxFreq.requestSet(2170); }, false, "RYRYRYRY ",
                               "CQ CQ DE K1ABC K1ABC 73 ", 8000),
        textCase<cwModDemod>("cw", [](cwModDemod&) {}, true, "CQ CQ ", "DE K1ABC K1ABC K ", 20000)),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vc
