// The DAB bench behind a real transceiver fed at 2.048 MS/s: the transceiver
// hands it blocks it accepts, and each 196608 samples end with one summary.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "core/radio/hw_receiver.h"
#include "core/radio/radio_harness.h"
#include "core/radio/vtrx.h"
#include "modes/dab/dab_mod_demod.h"
#include "support/log_capture.h"
#include "support/tone_radio.h"

namespace vc {
namespace {

TEST(DabRxChain, OneSummaryPerFrameAt2048000)
{
    test::LogCapture log;
    test::ParkedEngine engine;
    auto radio = std::make_shared<test::ToneRadio>(engine.ownStrand(), 227360000, 0.1f, 2048000, 227360000);
    radio->packet = static_cast<std::int32_t>(rxBlockSize(2048000));
    radio->addVtrx(227360000, 0, 0);
    engine.settle(radio);
    auto v = radio->vtrxs().back();
    v->setModulation(std::make_shared<DABModDemod>(engine.global));
    v->start();
    engine.settle(radio);
    testing::internal::CaptureStdout();
    std::uint64_t fed = 0;
    while (fed < 3 * 196608 + 100000) {
        radio->feedOnce();
        fed += static_cast<std::uint64_t>(radio->packet);
        engine.settle(radio);
        engine.updates();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    int summaries = 0;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.find("  5208") != std::string::npos) ++summaries;
    std::printf("DAB behind a transceiver: %llu samples fed, %d summaries\n", static_cast<unsigned long long>(fed),
                summaries);
    EXPECT_EQ(summaries, 3); // 720896 samples: three whole frames and part of a fourth
    for (const auto& l : log.lines()) EXPECT_EQ(l.find("refused"), std::string::npos) << l;
}

} // namespace
} // namespace vc
