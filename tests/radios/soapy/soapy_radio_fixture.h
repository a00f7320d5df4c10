/*
 * Gives radio tests a thread pool, a log capture and helpers that reach a fake device from outside
 * the radio. A test calls discover() first, because module() finds only a module that is already
 * loaded; it may then change the control block, connect() a radio and read back the journal of
 * device calls. Work on the radio goes through onStrand(), while the control block is shared with
 * other threads and is read and written under its own lock.
 */
#pragma once
// A SoapyRadio on a running pool over Debian's libSoapySDR and the fake module:
// a controller's Discover has opened the library and loaded the module; the
// test reaches the module's control block and the radio's strand.
#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/radio/proxy_mod_demod.h"
#include "core/radio/vtrx.h"
#include "fakesdr_control.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "radios/soapy/soapy_controller.h"
#include "radios/soapy/soapy_radio.h"
#include "support/log_capture.h"
#include "support/on_strand.h"
#include "support/pool_wait.h"

namespace vc::test {

inline audioDeviceDefaults soapyNoDevices() { return {0, 0}; }

struct SoapyRadioFixture : ::testing::Test {
    // Declared before the radio, so the pool is destroyed after it.
    sothreadPool pool{2};
    LogCapture log;
    std::shared_ptr<SoapyRadio> radio;

    SoapyRadioFixture()
    {
        setAudioDefaultsSource(&soapyNoDevices);
        // Set before discover(), since the library has to see both paths when it looks for its
        // modules.
        setenv("SOAPY_SDR_ROOT", VC_SOAPY_ROOT, 1);
        setenv("SOAPY_SDR_PLUGIN_PATH", VC_SOAPY_MODULES, 1);
    }
    ~SoapyRadioFixture() override
    {
        // A test may end without ever making a radio. The lambda holds its own pointer, so the
        // radio lives through the stop.
        if (radio) onStrand([r = radio] { r->stop(); });
        radio.reset();
        pool.runUpdates();
        setAudioDefaultsSource(nullptr);
    }

    // Loads the library and the modules the flags let through.
    void discover(bool useRtl = false)
    {
        auto c = std::make_shared<SoapyController>(std::make_shared<syncTask>(&pool));
        c->UseRTL.set(useRtl, false);
        c->Discover();
        module().restore();
        if (useRtl) module("rtlsdr").restore();
    }
    static fakesdr::control& module(const std::string& driver = "fakesdr")
    {
        const std::string path = std::string(VC_SOAPY_MODULES) + "/" + driver + "Support.so";
        // RTLD_NOLOAD yields a handle only for a module that is already in the process. A failed
        // Discover therefore shows up here as an exception instead of being hidden by a fresh
        // load.
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h == nullptr) throw std::runtime_error(driver + " module not loaded");
        auto entry = reinterpret_cast<fakesdr::controlEntry>(dlsym(h, fakesdr::controlEntryName));
        // Drops only the reference that dlopen just added; the entry found above needs the module
        // to stay loaded by its other user.
        dlclose(h);
        return *entry();
    }
    template <class F>
    static auto onStrandOf(asyncObject& object, F body) -> decltype(body())
    {
        return test::onStrandOf(object, std::move(body));
    }
    template <class F>
    auto onStrand(F body) -> decltype(body())
    {
        return onStrandOf(*radio, std::move(body));
    }

    void makeRadio() { radio = std::make_shared<SoapyRadio>(std::make_shared<syncTask>(&pool)); }
    // A radio connected to the device of `driver` labelled `label`.
    void connect(const std::string& driver = "fakesdr", const std::string& label = "Fake #0")
    {
        // Keeps a radio the test made earlier, along with the properties and bindings it already
        // has.
        if (!radio) makeRadio();
        onStrand([&] {
            radio->driver.requestSet(driver);
            radio->label.requestSet(label);
        });
    }
    std::vector<std::string> journal(const std::string& driver = "fakesdr")
    {
        fakesdr::control& m = module(driver);
        // The copy is made under the lock, so the caller can search it while the device goes on
        // writing.
        std::lock_guard guard(m.lock);
        return m.journal;
    }
    void clearJournal(const std::string& driver = "fakesdr")
    {
        fakesdr::control& m = module(driver);
        std::lock_guard guard(m.lock);
        m.journal.clear();
    }
    template <class Pred>
    bool eventually(Pred p)
    {
        return waitFor(pool, p);
    }
};

} // namespace vc::test
