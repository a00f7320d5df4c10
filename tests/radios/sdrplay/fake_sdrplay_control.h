#pragma once
// The test library's control block, one per loaded instance of the library
// (each copy is an instance with globals of its own). A test reaches it
// through the instance's "fake_sdrplay_control" export.
#include <cstdint>
#include <string>
#include <vector>

#include "radios/sdrplay/api.h"

namespace fakesdrplay {

struct device {
    std::string serial;
    unsigned char hwVer = SDRPLAY_RSP1A_ID;
    // The RSPduo's modes as listed (a bit set); 0 for the others.
    int rspDuoModes = 0;
};

// One call into the library. Update carries its arguments and the parameters
// as they were at the call.
struct call {
    std::string name;
    int tuner = 0;
    unsigned reason = 0;
    unsigned extended = 0;
    int result = 0;
    sdrplay_api_DevParamsT dev{};
    sdrplay_api_RxChannelParamsT a{};
    sdrplay_api_RxChannelParamsT b{};
    // The record SelectDevice was given.
    int selectedTuner = 0;
    int selectedMode = 0;
};

class control {
public:
    virtual ~control() = default;

    // Distinct for every instance in the process.
    virtual std::uintptr_t instanceId() = 0;
    virtual int openCount() = 0;
    virtual int closeCount() = 0;

    virtual void setDevices(std::vector<device> devices) = 0;
    // `call` returns `code` from now on (0 removes the failure).
    virtual void fail(const std::string& call, int code) = 0;
    // GetDeviceParams succeeds but hands out no parameters.
    virtual void handOutNoParams(bool on) = 0;

    virtual std::vector<call> journal() = 0;
    virtual void clearJournal() = 0;
    // The names of the calls so far, in order.
    std::vector<std::string> callNames()
    {
        std::vector<std::string> names;
        for (const call& c : journal()) names.push_back(c.name);
        return names;
    }

    // Streaming. A burst goes to the stream callback of `tuner` (0 A, 1 B) on
    // that tuner's thread; a burst after a frequency update carries rfChanged.
    virtual void push(int tuner, std::vector<short> i, std::vector<short> q) = 0;
    // Until every pushed burst was delivered (or streaming ended).
    virtual void waitDelivered() = 0;
    // Without pushes: a complex tone of `amplitude` codes turning `step`
    // radians a sample, in blocks of `block`.
    virtual void freeRun(bool on, int amplitude, int block, double step) = 0;
    virtual bool streaming() = 0;
    virtual int streamThreads() = 0;
    virtual std::uint64_t samplesDelivered() = 0;

    // Delivered on the event thread; waitEvents until all were.
    virtual void event(int id, int tuner, sdrplay_api_EventParamsT params) = 0;
    virtual void waitEvents() = 0;

    // Callbacks that would have run after Uninit returned (must stay 0).
    virtual int callbacksAfterUninit() = 0;
    // Devices selected and not released.
    virtual int claimed() = 0;
    // LockDeviceApi calls not matched by an UnlockDeviceApi.
    virtual int lockDepth() = 0;
};

using controlEntry = control* (*)();
inline constexpr const char* controlEntryName = "fake_sdrplay_control";

} // namespace fakesdrplay
