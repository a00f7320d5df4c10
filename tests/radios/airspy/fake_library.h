#pragma once
// The device side both Airspy fakes share: a list of devices found by serial,
// handles that are opened and closed, a journal of every call, and for each
// started handle a thread of the fake's own that makes the library's callback,
// as libairspy's and libairspyhf's transfer threads do. The callback's
// return stops that stream when it is not 0; a vanished device makes no more
// calls and no longer reports streaming, as a device lost on the USB does.
//
// Samples are made from ADC codes, (code - mid) / full: either a repeated
// pattern of (I, Q) codes or a tone at a fraction of full scale, at an offset
// from the centre, whose phase runs on across transfers at the rate the handle
// was given.
//
// Pacing: by credits (each deliver(n) allows n more calls) or free-running at
// `speed` times real time at the handle's rate.
//
// What the fake catches (violations()): a call on a handle that is not open, a
// callback on a closed handle, stop or close from within the callback, a start
// on a streaming handle, handles left open or threads left running at reset().
//
// Threads: every member from any thread; the callback is made with no lock held.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vc::test {

struct fakeDevice {
    std::uint64_t serial = 0;
    std::vector<std::uint32_t> rates;
    // The count the length-0 call reports; 0: the number of rates.
    std::uint32_t reportedCount = 0;
    int openError = 0;
    int startError = 0;
};

struct fakeSignal {
    std::vector<std::pair<int, int>> codes;
    // Used when `codes` is empty: amplitude as a fraction of full scale.
    double toneAmplitude = 0.0;
    double toneOffsetHz = 1000.0;
};

class fakeLibrary {
public:
    struct format {
        const char* name;
        int pairsPerCall;
        double mid;
        double full;
        int minCode;
        int maxCode;
    };
    // The library's callback, given a transfer's float pairs: its return value.
    using deliverFn = std::function<int(void* handle, const float* pairs, int count, std::uint64_t dropped)>;

    explicit fakeLibrary(format f);
    ~fakeLibrary();

    // Forgets devices, handles and journal after checking that nothing is open.
    void reset();
    void addDevice(fakeDevice d);
    void setSignal(fakeSignal s);
    // list_devices returns this when set (a negative error), else the device count.
    void failList(int code);
    void setCreditPacing();
    void setFreeRunning(double speed = 4.0);
    void deliver(int calls);
    void setDropped(std::uint64_t dropped);
    void vanish(std::uint64_t serial);

    std::uint64_t calls() const;
    // Waits (at most two minutes) until `calls()` reaches `n`.
    bool waitCalls(std::uint64_t n) const;
    std::vector<std::string> journal() const;
    int count(const std::string& line) const;
    void clearJournal();
    std::vector<std::string> violations() const;
    // The same, forgotten afterwards, so that one test's faults stay its own.
    std::vector<std::string> takeViolations();
    int liveThreads() const { return liveThreads_.load(); }
    int openHandles() const;

    // The library entries, for the fronts' C functions.
    int listDevices(std::uint64_t* serials, int room);
    int open(void** handle, std::uint64_t serial);
    int close(void* handle);
    int getRates(void* handle, std::uint32_t* buffer, std::uint32_t len);
    // A setting call journalled as "<serial> <name> <value>".
    int setting(void* handle, const char* name, long long value);
    int start(void* handle, deliverFn deliver);
    int stop(void* handle);
    int isStreaming(void* handle);

private:
    struct handleState;
    handleState* find(void* handle, const char* call);
    void note(std::string line);
    void violation(std::string what);
    void run(handleState* h);
    void stopLocked(std::unique_lock<std::mutex>& guard, handleState* h, const char* call);
    void makeSamples(handleState& h, std::vector<float>& out);
    int code(double v) const;

    format format_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<fakeDevice> devices_;
    std::vector<std::unique_ptr<handleState>> handles_;
    std::vector<std::string> journal_;
    std::vector<std::string> violations_;
    fakeSignal signal_;
    int listError_ = 0;
    bool credits_ = true;
    double speed_ = 4.0;
    std::int64_t creditsLeft_ = 0;
    std::uint64_t dropped_ = 0;
    std::uint64_t calls_ = 0;
    std::atomic<int> liveThreads_{0};
};

} // namespace vc::test
