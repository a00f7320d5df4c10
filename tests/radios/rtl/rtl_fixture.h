#pragma once
// An RTLRadio on a running pool over the fake librtlsdr.so.0 that CTest puts
// first in LD_LIBRARY_PATH; the test reaches the fake's control block and
// journal and the radio's strand.
#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_rtlsdr_control.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "core/radio/vtrx.h"
#include "radios/rtl/rtl_radio.h"
#include "support/log_capture.h"
#include "support/on_strand.h"
#include "support/pool_wait.h"

namespace vc::test {

// The fake, opened by the name the engine opens: the same object the engine's
// load finds. Kept open for the process, so that a later load of Debian's
// library by its path cannot take the name.
inline fake_rtl_control& fakeRtl()
{
    static void* handle = dlopen("librtlsdr.so.0", RTLD_NOW);
    if (handle == nullptr) throw std::runtime_error("librtlsdr.so.0 not found");
    auto control = reinterpret_cast<fake_rtl_control_fn>(dlsym(handle, FAKE_RTL_CONTROL_NAME));
    if (control == nullptr) throw std::runtime_error("librtlsdr.so.0 is not the fake (LD_LIBRARY_PATH?)");
    return *control();
}

inline void resetFakeRtl()
{
    fakeRtl();
    void* handle = dlopen("librtlsdr.so.0", RTLD_NOW | RTLD_NOLOAD);
    reinterpret_cast<fake_rtl_reset_fn>(dlsym(handle, FAKE_RTL_RESET_NAME))();
    dlclose(handle);
}

struct FakeRtlLock {
    explicit FakeRtlLock(fake_rtl_control& c) : c_(c) { pthread_mutex_lock(&c_.lock); }
    ~FakeRtlLock() { pthread_mutex_unlock(&c_.lock); }
    fake_rtl_control& c_;
};

inline std::vector<std::string> rtlJournal()
{
    fake_rtl_control& c = fakeRtl();
    FakeRtlLock guard(c);
    return {c.journal, c.journal + c.journalCount};
}

inline void clearRtlJournal()
{
    fake_rtl_control& c = fakeRtl();
    FakeRtlLock guard(c);
    c.journalCount = 0;
}

// Journal lines that begin with `prefix`, in order.
inline std::vector<std::string> rtlCalls(const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& line : rtlJournal())
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

inline int rtlMisuse()
{
    fake_rtl_control& c = fakeRtl();
    FakeRtlLock guard(c);
    return c.misuse;
}

inline std::uint64_t rtlBuffersSent(int dongle)
{
    fake_rtl_control& c = fakeRtl();
    FakeRtlLock guard(c);
    return c.dongles[dongle].buffersSent;
}

struct RtlRadioFixture : ::testing::Test {
    sothreadPool pool{2};
    LogCapture log;
    std::shared_ptr<RTLRadio> radio;

    RtlRadioFixture()
    {
        setAudioDefaultsSource(&noAudioDevices);
        resetFakeRtl();
        radio = std::make_shared<RTLRadio>(std::make_shared<syncTask>(&pool));
    }
    ~RtlRadioFixture() override
    {
        if (radio) onStrand([r = radio] { r->stop(); });
        radio.reset();
        pool.runUpdates();
        setAudioDefaultsSource(nullptr);
    }
    static audioDeviceDefaults noAudioDevices() { return {0, 0}; }

    template <class F>
    auto onStrand(F body) -> decltype(body())
    {
        return onStrandOf(*radio, std::move(body));
    }
    // As the front end's set would run on the strand.
    void setSerial(const std::string& s)
    {
        onStrand([&] { radio->Serial.requestSet(s); });
    }
    void start()
    {
        onStrand([&] { radio->start(); });
    }
    void stop()
    {
        onStrand([&] { radio->stop(); });
    }
    // Retunes receiver 0 as an allocation would.
    void tuneTo(std::int64_t frequency)
    {
        onStrand([&] {
            radio->receivers[0].frequency = frequency;
            radio->tune();
        });
    }
    std::int32_t offset() const { return radio->receivers[0].offset.load(); }
    template <class Pred>
    bool eventually(Pred p)
    {
        return waitFor(pool, p);
    }
};

} // namespace vc::test
