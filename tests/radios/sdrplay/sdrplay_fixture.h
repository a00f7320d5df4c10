#pragma once
// The SDRplay tests' process: the engine up, a Wireless whose settings folder
// is a fresh temporary one, the test library variant the test names, and the
// engine's log in memory. Loads are numbered per process and the first one
// fixes the install path and copy folder for good, so every test needs a
// process of its own; CTest runs each test case alone, and a test that finds
// loads drawn before it skips itself.
#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/audio/wireless.h"
#include "core/radio/vtrx.h"
#include "fake_sdrplay_control.h"
#include "frame/runtime/engine.h"
#include "frame/runtime/thread_pool.h"
#include "radios/sdrplay/sdrplay_api.h"
#include "support/log_capture.h"
#include "support/on_strand.h"
#include "support/pool_wait.h"

namespace vc::test {

inline audioDeviceDefaults sdrplayNoAudio() { return {0, 0}; }

// The engine comes up before the log is captured.
struct sdrplayEngine {
    sdrplayEngine()
    {
        setenv("JACK_NO_START_SERVER", "1", 1);
        setenv("JACK_DEFAULT_SERVER", "vc_sdrplay_none", 1);
        setAudioDefaultsSource(&sdrplayNoAudio);
        initEngine((::testing::TempDir() + "vc-sdrplay.log").c_str(), 1);
    }
};

struct SdrplayFixture : ::testing::Test {
    sdrplayEngine engine;
    LogCapture log;
    std::filesystem::path scratch;
    std::string settings;
    std::shared_ptr<Wireless> wireless;

    SdrplayFixture()
    {
        std::string pattern = (std::filesystem::path(::testing::TempDir()) / "vc-sdrplay-XXXXXX").string();
        scratch = mkdtemp(pattern.data());
        settings = (scratch / "settings").string();
        std::filesystem::create_directories(settings);
    }
    ~SdrplayFixture() override
    {
        wireless.reset();
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }
    void SetUp() override
    {
        if (sdrplayLoadsDrawn() != 0) GTEST_SKIP() << "needs a process of its own (run through ctest)";
    }

    static std::string variantFolder(const std::string& variant)
    {
        return std::string(VC_FAKE_SDRPLAY_ROOT) + "/" + variant;
    }
    static void useFolder(const std::string& folder) { setenv("VC_SDRPLAY_API_DIR", folder.c_str(), 1); }
    static void useVariant(const std::string& variant) { useFolder(variantFolder(variant)); }
    static std::string variantLibrary(const std::string& variant)
    {
        return variantFolder(variant) + "/libsdrplay_api.so.3";
    }

    // The Wireless object with `folder` as its settings folder.
    void makeWireless(const std::string& folder)
    {
        wireless = std::make_shared<Wireless>(makePrivateStrand());
        onStrandOf(*wireless, [&] { wireless->Init(folder); });
    }
    void makeWireless() { makeWireless(settings); }
    std::string copyFolder(const std::string& version = "3.15") const
    {
        return settings + "/sdrplay/verx86_" + version;
    }

    static fakesdrplay::control& fakeOf(const SdrplayApi& api)
    {
        auto entry = reinterpret_cast<fakesdrplay::controlEntry>(api.symbol(fakesdrplay::controlEntryName));
        if (entry == nullptr) throw std::runtime_error("no test library loaded");
        return *entry();
    }
    // The control block of the library loaded from `path`.
    static fakesdrplay::control& fakeAt(const std::string& path)
    {
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h == nullptr) throw std::runtime_error(path + " not loaded");
        auto entry = reinterpret_cast<fakesdrplay::controlEntry>(dlsym(h, fakesdrplay::controlEntryName));
        dlclose(h);
        return *entry();
    }

    template <class Pred>
    bool eventually(Pred p)
    {
        return waitFor(*enginePool(), p);
    }
};

} // namespace vc::test

namespace vc::test {

// Texts the front end would receive, in order (notices run on the test's thread).
struct sdrplayTexts {
    static inline std::vector<std::string> got;
    static void on(const char* text) { got.emplace_back(text != nullptr ? text : ""); }
};

// Opens the variant's library ahead of the engine, so that the test can give
// the instance its devices before the engine's first load lists them: the
// engine's load of the same path is the same instance.
struct preloadedLibrary {
    void* handle = nullptr;
    fakesdrplay::control* control = nullptr;
    explicit preloadedLibrary(const std::string& path)
    {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) throw std::runtime_error(path + " cannot be opened");
        auto entry = reinterpret_cast<fakesdrplay::controlEntry>(dlsym(handle, fakesdrplay::controlEntryName));
        control = entry();
    }
    ~preloadedLibrary() { dlclose(handle); }
    fakesdrplay::control* operator->() const { return control; }
};

} // namespace vc::test
