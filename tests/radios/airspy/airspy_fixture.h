#pragma once
// An Airspy or Airspy HF+ radio on a running pool over its fake library: the
// fake is emptied before and checked after every test (nothing left open, no
// thread left running, no call on a closed handle), and the radio is stopped
// before it goes.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/radio/vtrx.h"
#include "fake_airspy_libraries.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "radios/airspy/airspy_radio.h"
#include "radios/airspy/airspyhf_radio.h"
#include "support/log_capture.h"
#include "support/on_strand.h"
#include "support/pool_wait.h"

namespace vc::test {

inline audioDeviceDefaults airspyNoAudioDevices() { return {0, 0}; }

template <class R>
struct radioKind;
template <>
struct radioKind<AirspyRadio> {
    static fakeLibrary& fake() { return fakeAirspy(); }
    static const AirspyApi& api()
    {
        static const AirspyApi table = fakeAirspyApi();
        return table;
    }
};
template <>
struct radioKind<AirspyHFRadio> {
    static fakeLibrary& fake() { return fakeAirspyHf(); }
    static const AirspyHfApi& api()
    {
        static const AirspyHfApi table = fakeAirspyHfApi();
        return table;
    }
};

template <class R>
struct AirspyFixture : ::testing::Test {
    sothreadPool pool{2};
    LogCapture log;
    std::shared_ptr<R> radio;

    AirspyFixture()
    {
        setAudioDefaultsSource(&airspyNoAudioDevices);
        fake().reset();
        fake().takeViolations();
    }
    ~AirspyFixture() override
    {
        if (radio) onStrand([r = radio] { r->stop(); });
        radio.reset();
        pool.runUpdates();
        pool.runRenderUpdates();
        fake().reset();
        EXPECT_EQ(fake().takeViolations(), std::vector<std::string>{});
        setAudioDefaultsSource(nullptr);
    }

    static fakeLibrary& fake() { return radioKind<R>::fake(); }

    void makeRadio() { radio = std::make_shared<R>(std::make_shared<syncTask>(&pool), radioKind<R>::api()); }
    template <class F>
    auto onStrand(F body) -> decltype(body())
    {
        return onStrandOf(*radio, std::move(body));
    }
    // A radio whose Serial names a device with `rates`.
    void probed(std::uint64_t serial, std::vector<std::uint32_t> rates)
    {
        fake().addDevice({serial, std::move(rates)});
        if (!radio) makeRadio();
        onStrand([&] { radio->Serial.requestSet(serial); });
    }
    // The start's first transceiver tells the radio its frequency from its own
    // strand: start returns once that retune has run too.
    void start()
    {
        onStrand([&] { radio->start(); });
        settle();
    }
    void settle()
    {
        for (int round = 0; round < 2; ++round) {
            const auto vs = onStrand([&] { return radio->vtrxs(); });
            for (const auto& v : vs) onStrandOf(*v, [] {});
            onStrand([] {});
        }
    }
    void stop() { onStrand([&] { radio->stop(); }); }
    void tuneTo(std::int64_t hz)
    {
        onStrand([&] {
            radio->receivers[0].frequency = hz;
            radio->tune();
        });
    }
    std::vector<std::int32_t> rates()
    {
        std::vector<std::int32_t> out;
        for (const auto& item : radio->SampleRates.items())
            if (item) out.push_back(item->Value.get());
        return out;
    }
    std::vector<std::string> labels()
    {
        std::vector<std::string> out;
        for (const auto& item : radio->SampleRates.items())
            if (item) out.push_back(item->Label.get());
        return out;
    }
    // The journal's lines that start with `prefix`.
    std::vector<std::string> calls(const std::string& prefix = "")
    {
        std::vector<std::string> out;
        for (const auto& line : fake().journal())
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }
    template <class Pred>
    bool eventually(Pred p)
    {
        return waitFor(pool, p);
    }
};

} // namespace vc::test
