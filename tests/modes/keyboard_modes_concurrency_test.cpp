// The keyboard modes' two sides at once: the global strand's sets, hooks and
// QueueText against the transceiver strand's demodulate and modulate.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/radio/radio_harness.h"
#include "modes/cw/cw_mod_demod.h"
#include "modes/hell/hellschreiber_mod_demod.h"
#include "modes/psk/psk_mod_demod.h"
#include "modes/rtty/rtty_mod_demod.h"

namespace vc {
namespace {

// `front` runs on this thread while another keeps the mode's processing busy.
template <class Mode, class Front>
void race(Front front)
{
    test::ParkedEngine engine;
    auto mode = std::make_shared<Mode>(engine.global);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread strand([&] {
        buff<complexf> in(512, complexf(0.1f, 0.0f));
        buff<complexf> out(512);
        while (!stop.load()) {
            mode->modulate(buff<complexf>(512), out);
            mode->demodulate(in);
            mode->demodulate(out);
            blocks.fetch_add(1);
        }
    });
    // Both sides keep going until each has done a good share of its work.
    for (int i = 0; i < 200 || blocks.load() < 50; ++i) front(*mode, i % 1000);
    stop.store(true);
    strand.join();
    engine.updates();
}

TEST(KeyboardModesConcurrency, PskHooksAndTextAgainstProcessing)
{
    race<PskModDemod>([](PskModDemod& m, int i) {
        m.QueueText("abc def ghi", i % 5);
        m.mode.requestSet(i % 2 ? 9 : 0);
        m.primaryDetector.requestSet(i % 66);
        m.rxFreq.requestSet(1000 + i);
        if (i % 50 == 0) m.armTxDelay(true);
    });
}

TEST(KeyboardModesConcurrency, RttyTextAgainstProcessing)
{
    race<RTTYModDemod>([](RTTYModDemod& m, int i) {
        m.QueueText("RYRY 1 2 3~", i % 4);
        m.rxFreq.requestSet(2100 + i % 100);
        m.armTxDelay(true);
    });
}

TEST(KeyboardModesConcurrency, CwKeyAndTextAgainstProcessing)
{
    race<cwModDemod>([](cwModDemod& m, int i) {
        if (i % 2) m.KeyDown(0);
        else m.KeyUp(0);
        m.QueueText("cq test", i % 3);
        m.wpm.requestSet(15.0 + i % 20);
        m.freq.requestSet(600.0 + i);
    });
}

TEST(KeyboardModesConcurrency, HellTextAgainstProcessing)
{
    race<hellschreiberModDemod>([](hellschreiberModDemod& m, int i) {
        m.QueueText("ABC~DEF", i % 4);
        m.frequencyStep.requestSet(20.0 + i % 20);
        m.armTxDelay(true);
    });
}

} // namespace
} // namespace vc
