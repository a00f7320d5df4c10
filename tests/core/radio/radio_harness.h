#pragma once
// Radios and transceivers on a pool whose workers never run: every strand is
// driven by the test, pass by pass, so the order of tasks is exact, while
// notices still reach the update queue that the test drains like the front end.
#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/radio/radio.h"
#include "core/radio/vtrx.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"

namespace vc::test {

inline std::thread parkedWorker(std::function<void()>) { return std::thread([] {}); }

// A radio with one receiver at a given frequency, as concrete radios have, that
// records what the base asks of its hardware.
class RecordingRadio : public Radio {
public:
    explicit RecordingRadio(std::shared_ptr<syncTask> strand, std::int64_t firstReceiver = 7000000,
                            bool appendsReceivers = true)
        : Radio(std::move(strand)), appends_(appendsReceivers)
    {
        receivers.append(firstReceiver);
    }
    void tune() override { ++tunes; }
    void addReceiver(std::int64_t frequency) override
    {
        ++adds;
        if (appends_) receivers.append(frequency);
    }
    void transmit(buff<complexf> samples) override { transmitted.push_back(samples); }
    void startRadio() override { ++starts; }
    void stopRadio() override { ++stops; }

    int tunes = 0;
    int adds = 0;
    int starts = 0;
    int stops = 0;
    std::vector<buff<complexf>> transmitted;

private:
    bool appends_;
};

inline audioDeviceDefaults noDevices() { return {0, 0}; }

struct ParkedEngine {
    sothreadPool pool{1, &parkedWorker};
    std::shared_ptr<syncTask> global = std::make_shared<syncTask>(&pool);
    // Transceivers that left their radio but may still hold tasks.
    std::vector<std::shared_ptr<asyncObject>> extra;

    ParkedEngine() { setAudioDefaultsSource(&noDevices); }
    ~ParkedEngine() { setAudioDefaultsSource(nullptr); }

    // What a radio's create export gives it: a strand of its own.
    std::shared_ptr<syncTask> ownStrand() { return std::make_shared<syncTask>(&pool); }

    static bool pass(const std::shared_ptr<asyncObject>& object)
    {
        if (!object || !object->strand() || !object->strand()->isScheduled()) return false;
        object->strand()->processSeqQueue(object);
        return true;
    }

    // Runs every pending task of the radio, its transceivers and `extra`, in
    // rounds of one pass each, until all are idle.
    void settle(const std::shared_ptr<Radio>& radio)
    {
        for (bool progress = true; progress;) {
            progress = pass(radio);
            const auto list = radio->vtrxs();
            for (const auto& v : list) progress = pass(v) || progress;
            for (const auto& o : extra) progress = pass(o) || progress;
        }
    }
    void updates() { pool.runUpdates(); }
};

} // namespace vc::test
