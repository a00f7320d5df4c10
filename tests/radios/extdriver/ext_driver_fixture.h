/*
 * Runs a radio against the fake driver and gives a test three places to look: the captured log,
 * the journal the driver writes, and the names in /dev/shm. A test calls configure to hand over
 * program, key and settings, then startStreaming, then stop. Those calls reach the radio through
 * its strand, while eventually waits on the pool for what happens in the background. The key ties
 * the parts together, as it names the shared memory, the queues and the journal file.
 */
#pragma once
// An RTLTCPRadio on a running pool that starts the fake driver program under a
// key of the test's own; the test reads what the driver journaled.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "core/radio/vtrx.h"
#include "radios/extdriver/rtl_tcp_radio.h"
#include "support/log_capture.h"
#include "support/on_strand.h"
#include "support/pool_wait.h"

namespace vc::test {

// Every name the radio makes for `key`, as files of /dev/shm.
inline std::vector<std::string> shmNames(const std::string& key)
{
    // The bare key is the shared block, "mq" the queue to the radio and "mqdr" the queue from it,
    // as the fake driver opens them.
    return {"/dev/shm/" + key, "/dev/shm/" + key + "mq", "/dev/shm/" + key + "mqdr"};
}

// Counts any failure of stat as absence, not just a missing file.
inline bool exists(const std::string& path)
{
    struct stat s {};
    return ::stat(path.c_str(), &s) == 0;
}

struct ExtDriverFixture : ::testing::Test {
    // Declared before the radio so that it is destroyed after it; the radio's syncTask is built on
    // a pointer to this pool.
    sothreadPool pool{2};
    LogCapture log;
    std::shared_ptr<RTLTCPRadio> radio;
    std::string key;
    std::string folder;

    static audioDeviceDefaults noAudioDevices() { return {0, 0}; }

    ExtDriverFixture()
    {
        setAudioDefaultsSource(&noAudioDevices);
        // The process id keeps parallel test programs apart, the counter keeps the fixtures of one
        // program apart.
        static std::atomic<int> serial{0};
        key = "vcfake" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
        folder = ::testing::TempDir();
        if (!folder.empty() && folder.back() == '/') folder.pop_back();
        ::setenv("FAKE_DRIVER_JOURNAL", folder.c_str(), 1);
        // The driver opens its journal for appending, so lines left under the same name would mix
        // with this test's.
        std::remove(journalPath().c_str());
        radio = std::make_shared<RTLTCPRadio>(std::make_shared<syncTask>(&pool));
    }
    ~ExtDriverFixture() override
    {
        // A test may have reset the radio already, hence the check.
        if (radio) onStrand([r = radio] { r->stop(); });
        radio.reset();
        pool.runUpdates();
        std::remove(journalPath().c_str());
        setAudioDefaultsSource(nullptr);
    }

    std::string journalPath() const { return folder + "/" + key + ".journal"; }
    // Reads the whole file anew at each call, so it can be polled while the driver writes; a
    // missing file gives an empty list.
    std::vector<std::string> journal() const
    {
        std::vector<std::string> lines;
        std::ifstream in(journalPath());
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // Matches at the start of a line only: "command 1" also finds "command 10" and "command 11".
    std::vector<std::string> journalWith(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& l : journal())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    bool journalHas(const std::string& line) const
    {
        for (const std::string& l : journal())
            if (l == line) return true;
        return false;
    }

    template <class F>
    auto onStrand(F body) -> decltype(body())
    {
        return onStrandOf(*radio, std::move(body));
    }
    void configure(const std::string& settings, const std::string& exe = VC_FAKE_DRIVER)
    {
        onStrand([&] {
            radio->DriverExe.requestSet(exe);
            radio->DriverKey.requestSet(key);
            radio->DeviceSettings.requestSet(settings);
        });
    }
    void start()
    {
        onStrand([&] { radio->start(); });
    }
    void stop()
    {
        onStrand([&] { radio->stop(); });
    }
    // Started, and the driver has taken the start command.
    void startStreaming()
    {
        // Log and journal grow over several runs, so the counts are taken before the start and
        // must rise.
        const int sent = log.count("extio start sent");
        const std::size_t taken = journalWith("lo ").size();
        start();
        ASSERT_TRUE(eventually([&] { return log.count("extio start sent") > sent && journalWith("lo ").size() > taken; }));
    }
    template <class Pred>
    bool eventually(Pred p)
    {
        return waitFor(pool, p);
    }
};

} // namespace vc::test
