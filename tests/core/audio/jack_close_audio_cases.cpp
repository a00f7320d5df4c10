// The closeAudio export: the first call makes the process-wide provider (which
// lists the devices) and shuts it down; a second call neither throws nor waits.
#include "core/audio/audio_provider.h"

#include <gtest/gtest.h>
#include <velkocore.h>

#include <string>

namespace {

int occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(CloseAudio, TwiceShutsDownOnce)
{
    testing::internal::CaptureStdout();
    closeAudio();
    closeAudio();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(occurrences(out, "ap close\r\n"), 2);
    EXPECT_EQ(occurrences(out, "ap closed\r\n"), 2);
    EXPECT_EQ(occurrences(out, "pa term\r\n"), 1);
    EXPECT_EQ(occurrences(out, "pa termed\r\n"), 1);
    // The lists outlive the shutdown; requests now go nowhere.
    const auto provider = vc::getAudioProvider();
    EXPECT_EQ(provider->outputDevices().size(), 2u);
    provider->OpenOutput(1, nullptr);
    provider->Close();
}

} // namespace
