// The RTTY mode: queued text through its own transmitter and receiver, "~", the trace.
#include "modes/rtty/rtty_mod_demod.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/radio/radio_harness.h"
#include "dsp/buffer/array_handle.h"

namespace vc {
namespace {

// The mode takes plain function pointers as callbacks, so what they collect lives at file scope
// and the test must clear it before binding.
std::string sent, heard;
void onSent(const char* t) { sent += t; }
void onHeard(const char* t) { heard += t; }
std::vector<std::uint32_t> traceSizes;
// The handle belongs to the callback once it is called, so it is deleted after its size is noted.
void onTrace(arrayHandle* h, double, double, int)
{
    traceSizes.push_back(h->size);
    delete h;
}

TEST(RttyMode, QueuedTextArrivesAndTildeEndsIt)
{
    test::ParkedEngine engine;
    auto mode = std::make_shared<RTTYModDemod>(engine.global);
    sent.clear();
    heard.clear();
    traceSizes.clear();
    mode->sentChars.bind(&onSent, mode.get());
    mode->newChars.bind(&onHeard, mode.get());
    mode->newDebug.bind(&onTrace);
    mode->rxFreq.requestSet(2170);
    mode->QueueText("RYRYRYRY CQ 1 2 3~DE", 0);
    buff<complexf> out(512);
    // Each pass feeds the transmitted block straight back into the receiver. Of the 3000 trace
    // values two notices take 2 x 1024 = 2048, and the other 952 are too few for a third.
    for (int b = 0; b < 1500; ++b) {
        mode->modulate(buff<complexf>(512), out);
        mode->demodulate(out);
    }
    engine.updates();
    EXPECT_EQ(sent, "RYRYRYRY CQ 1 2 3~");
    EXPECT_NE(heard.find("RYRYRYRY CQ 1 2 3"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("DE"), std::string::npos);
    // 1500 blocks of 512 give 3000 trace values: two full notices.
    EXPECT_EQ(traceSizes, (std::vector<std::uint32_t>{1024, 1024}));
    // The next key-down sends what followed the "~".
    mode->armTxDelay(true);
    for (int b = 0; b < 200; ++b) {
        mode->modulate(buff<complexf>(512), out);
        mode->demodulate(out);
    }
    engine.updates();
    EXPECT_EQ(sent, "RYRYRYRY CQ 1 2 3~DE");
    // `heard` is not cleared between the two runs, so this proves something only because "DE" was
    // absent after the first.
    EXPECT_NE(heard.find("DE"), std::string::npos) << heard;
}

} // namespace
} // namespace vc
