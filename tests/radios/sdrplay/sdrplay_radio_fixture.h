#pragma once
// An SDRPlayRadio over the test library: the radio loads its own instance, the
// test lists the devices on it, drives the radio on its strand and reads the
// library's journal. The tuning clock is the test's.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "frame/objects/sync_task.h"
#include "radios/sdrplay/sdrplay_radio.h"
#include "sdrplay_fixture.h"

namespace vc::test {

struct SdrplayRadioFixture : SdrplayFixture {
    std::shared_ptr<SDRPlayRadio> radio;
    std::shared_ptr<asyncObject> tuningProbe;
    std::atomic<std::int64_t> ticks{1000000000};

    void SetUp() override
    {
        SdrplayFixture::SetUp();
        if (IsSkipped()) return;
        useVariant("v315");
        makeWireless();
    }
    void TearDown() override
    {
        if (radio) onRadio([&] { radio->stop(); });
        drop();
        enginePool()->runUpdates();
    }

    // A radio with the devices listed; the first one at hardware version `hw`.
    SDRPlayRadio& make(std::vector<fakesdrplay::device> devices = {{"SER1", SDRPLAY_RSP1A_ID}})
    {
        radio = std::make_shared<SDRPlayRadio>(makePrivateStrand());
        radio->setClock([this] { return ticks.load(); });
        tuningProbe = std::make_shared<asyncObject>(radio->tuningStrand());
        if (radio->api().loaded()) lib().setDevices(std::move(devices));
        onRadio([&] { radio->SerialNo.requestSet("SER1"); });
        return *radio;
    }
    // Until the radio is gone: its last tasks may hold it a moment, and it
    // must not close its library while the process exits.
    void drop()
    {
        tuningProbe.reset();
        std::weak_ptr<SDRPlayRadio> gone = radio;
        radio.reset();
        ASSERT_TRUE(eventually([&] { return gone.expired(); }));
    }
    fakesdrplay::control& lib() { return fakeOf(radio->api()); }

    template <class F>
    auto onRadio(F body) -> decltype(body())
    {
        return onStrandOf(*radio, std::move(body));
    }
    // Every "dotune" queued so far has run.
    void settleTuning() { onStrandOf(*tuningProbe, [] {}); }
    void dotune()
    {
        radio->tune();
        settleTuning();
    }
    // Starts, and lets what the start set going run (the transceivers' own
    // tasks, which may place receivers again, and the "dotune"s all of it
    // queued), so that no late update lands among those a test counts next.
    void start()
    {
        const auto transceivers = onRadio([&] {
            radio->start();
            return radio->vtrxs();
        });
        for (const auto& v : transceivers) onStrandOf(*v, [] {});
        onRadio([] {});
        settleTuning();
    }
    void stop() { onRadio([&] { radio->stop(); }); }
    template <class T, class V>
    void set(asyncProperty<T>& member, V value)
    {
        onRadio([&] { member.requestSet(T(value)); });
    }

    // The updates in the journal as (tuner, reason, extended).
    std::vector<fakesdrplay::call> updates()
    {
        std::vector<fakesdrplay::call> found;
        for (const fakesdrplay::call& c : lib().journal())
            if (c.name == "Update") found.push_back(c);
        return found;
    }
    std::vector<fakesdrplay::call> frequencyUpdates()
    {
        std::vector<fakesdrplay::call> found;
        for (const fakesdrplay::call& c : updates())
            if (c.reason == sdrplay_api_Update_Tuner_Frf) found.push_back(c);
        return found;
    }
    static std::vector<sdrplayUpdate> words(const std::vector<fakesdrplay::call>& calls)
    {
        std::vector<sdrplayUpdate> w;
        for (const fakesdrplay::call& c : calls) w.push_back({c.tuner, c.reason, c.extended});
        return w;
    }
    // A burst on `tuner` of `n` samples, all I = i and Q = q.
    void pushFlat(int tuner, int n, short i, short q)
    {
        lib().push(tuner, std::vector<short>(static_cast<std::size_t>(n), i), std::vector<short>(static_cast<std::size_t>(n), q));
    }
};

} // namespace vc::test
