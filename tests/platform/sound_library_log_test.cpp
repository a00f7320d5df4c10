// The sound libraries' complaints reach the engine log at debug level and never
// the console: through the libraries' own calls (an unknown ALSA device, a JACK
// server that is not there) and through ALSA's handler called directly, for the
// shapes of line it sends.
#include "platform/sound_library_log.h"
#include "frame/runtime/engine_log.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <string>

#if VC_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif
#if VC_HAVE_JACK
#include <jack/jack.h>
#endif

namespace vc {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

class SoundLibraryLog : public testing::Test {
protected:
    void SetUp() override { platform::routeSoundLibraryMessages(&engineLog); }

    std::vector<std::string> startingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const auto& line : log.lines())
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }

    test::LogCapture log; // at trace level, so debug lines arrive
};

#if VC_HAVE_ALSA
TEST_F(SoundLibraryLog, AlsaComplaintGoesToTheLogNotTheConsole)
{
    CaptureStderr();
    snd_pcm_t* pcm = nullptr;
    const int opened = snd_pcm_open(&pcm, "vc_no_such_pcm", SND_PCM_STREAM_PLAYBACK, 0);
    EXPECT_EQ(GetCapturedStderr(), "");
    ASSERT_LT(opened, 0);
    const auto lines = startingWith("ALSA lib pcm.c:");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(":(snd_pcm_open_noupdate) Unknown PCM vc_no_such_pcm"), std::string::npos)
        << lines.back();
}

struct AlsaLine {
    int err;
    const char* argument;
    const char* expected;
};

TEST_F(SoundLibraryLog, AlsaLineKeepsAlsaForm)
{
    // SNDERR passes no error, SYSERR passes errno; ALSA's own code also hands on negative codes.
    const AlsaLine cases[] = {
        {0, "cards.pcm.front", "ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) open cards.pcm.front failed"},
        {ENOENT, "/dev/snd/seq",
         "ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) open /dev/snd/seq failed: No such file or directory"},
        {-EBUSY, "hw:0", "ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) open hw:0 failed: Device or resource busy"},
        {0, "{} {:x}", "ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) open {} {:x} failed"},
    };
    for (const auto& c : cases) {
        log.clear();
        CaptureStderr();
        snd_lib_error("pcm.c", 2666, "snd_pcm_open_noupdate", c.err, "open %s failed", c.argument);
        EXPECT_EQ(GetCapturedStderr(), "") << c.expected;
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.expected});
    }
}

TEST_F(SoundLibraryLog, LongAlsaComplaintIsCutButKeepsItsError)
{
    const std::string name(4000, 'x');
    snd_lib_error("conf.c", 1, "f", ENOENT, "%s", name.c_str());
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string prefix = "ALSA lib conf.c:1:(f) ";
    const std::string suffix = ": No such file or directory";
    const std::string& line = lines[0];
    ASSERT_GT(line.size(), prefix.size() + suffix.size());
    EXPECT_LT(line.size(), 1024u);
    EXPECT_EQ(line.substr(0, prefix.size()), prefix);
    EXPECT_EQ(line.substr(line.size() - suffix.size()), suffix);
    const auto text = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char ch) { return ch == 'x'; }));
}

// What init's levels (info, error) choose: the complaints are dropped, and still
// never reach the console.
TEST_F(SoundLibraryLog, AboveDebugNothingIsWrittenAnywhere)
{
    spdlog::default_logger()->set_level(spdlog::level::info);
    CaptureStderr();
    snd_lib_error("conf.c", 1, "f", 0, "cannot find card '%d'", 0);
    snd_pcm_t* pcm = nullptr;
    EXPECT_LT(snd_pcm_open(&pcm, "vc_no_such_pcm", SND_PCM_STREAM_PLAYBACK, 0), 0);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_TRUE(log.lines().empty());
}
#endif

#if VC_HAVE_JACK
TEST_F(SoundLibraryLog, JackComplaintGoesToTheLogNotTheConsole)
{
    CaptureStderr();
    jack_status_t status{};
    jack_client_t* client = jack_client_open("vc_probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                             &status, "vc_no_such_server");
    EXPECT_EQ(GetCapturedStderr(), "");
    if (client != nullptr) jack_client_close(client);
    ASSERT_EQ(client, nullptr);
    EXPECT_FALSE(startingWith("JACK ").empty());
}
#endif

} // namespace
} // namespace vc
