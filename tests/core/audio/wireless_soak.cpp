// A memory soak of the engine through its C interface alone (velkocore.h and
// libvelkocore.so): front-end threads create, bind, set and release random
// objects, Wireless objects among them, while one thread drains both notice
// queues. It prints the resident set size every ten seconds and at three marks
// - at the reference time, at the end of the load and once every handle has been
// released - and fails when the end figure exceeds the reference one by more
// than 10 %, or when objects outlive the release of every handle.
//
//   wireless_soak LOG SECONDS REFERENCE_SECONDS [--no-wireless]
//
// CI runs a minute against the JACK dummy server with the reference at 30 s; a
// run by hand takes ten minutes with the reference at one (wireless_soak soak.log
// 600 60). --no-wireless leaves the Wireless objects out, for comparing the two
// curves.
//
// The header asks for one front-end thread. What the engine relies on is
// narrower, and this program keeps to it with four front-end threads: the
// requests of one strand come from one thread (each thread sets and calls only
// objects it created; the objects of the shared strand belong to thread 0 alone,
// while radios and Wireless objects have strands of their own), every callback
// of an object is bound before the requests that make it notify, and one thread
// drains each queue. The transceivers that radios add arrive on the draining
// thread, which then drives them alone.
#include "velkocore.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using steady = std::chrono::steady_clock;

constexpr int frontThreads = 4;
constexpr int slotsPerThread = 24;
constexpr int opsPerBurst = 8;
// Bursts between two steps of a thread's Wireless object.
constexpr int wirelessEvery = 20;
constexpr std::size_t liveVtrxLimit = 6;
constexpr double rssLimitMb = 2048;

std::atomic<bool> loadRunning{true};
std::atomic<bool> drainRunning{true};
std::atomic<long> created{0};
std::atomic<long> deleted{0};
std::atomic<long> notices{0};
bool withWireless = true;

double residentMb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Notices. Handles that notices hand out are the front end's: released at once.
void onInt(int32_t) { notices.fetch_add(1, std::memory_order_relaxed); }
void onFloat(float) { notices.fetch_add(1, std::memory_order_relaxed); }
void onDouble(double) { notices.fetch_add(1, std::memory_order_relaxed); }
void onInt64(int64_t) { notices.fetch_add(1, std::memory_order_relaxed); }
void onText(const char*) { notices.fetch_add(1, std::memory_order_relaxed); }
void onItem(uint32_t, uint32_t, objectHandle* item)
{
    notices.fetch_add(1, std::memory_order_relaxed);
    asyncObject_release(item);
}
void onHandle(objectHandle* object)
{
    notices.fetch_add(1, std::memory_order_relaxed);
    asyncObject_release(object);
}
void onDeleted(int32_t) { deleted.fetch_add(1, std::memory_order_relaxed); }
void onArray(arrayHandle* samples) { complexArray_delete(samples); }
// On the MIDI input threads; nothing plays into the engine's ports here.
void onMidi(int32_t, int32_t, int32_t, int32_t) {}

// The transceivers radios added, driven by the draining thread only.
std::deque<objectHandle*> liveVtrx;

void retireVtrx(objectHandle* v)
{
    vtrx_remove(v);
    vtrx_release(v);
}

void onVtrxAdded(objectHandle* v, int64_t frequency, int32_t, int32_t)
{
    created.fetch_add(1, std::memory_order_relaxed);
    asyncObject_bindDeleted(v, onDeleted);
    vtrx_bindspecFreq(v, onInt64);
    vtrx_bindaudioOutput(v, onInt);
    vtrx_bindnewAudio(v, onArray);
    vtrx_setaudioOutput(v, 1);
    vtrx_setvfo(v, frequency + 1000);
    vtrx_start(v);
    liveVtrx.push_back(v);
    if (liveVtrx.size() > liveVtrxLimit) {
        retireVtrx(liveVtrx.front());
        liveVtrx.pop_front();
    }
}

enum class kind { agc, calib, item, object, mode, vtrx, radio, wireless };

struct slot {
    objectHandle* handle = nullptr;
    kind k = kind::object;
    int adds = 0; // transceivers a radio was asked for
};

class frontThread {
public:
    explicit frontThread(int index) : index_(index), random_(static_cast<unsigned>(index) * 7919u + 1u) {}

    void run()
    {
        for (long burst = 0; loadRunning.load(std::memory_order_relaxed); ++burst) {
            for (int i = 0; i < opsPerBurst; ++i) step(slots_[static_cast<std::size_t>(pick(slotsPerThread))]);
            if (withWireless && burst % wirelessEvery == 0) step(wireless_);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (auto& s : slots_) releaseSlot(s);
        releaseSlot(wireless_);
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool chance(int permille) { return pick(1000) < permille; }

    void step(slot& s)
    {
        if (s.handle == nullptr) {
            make(s, &s == &wireless_ ? kind::wireless : chooseKind());
        } else if (chance(releasePermille(s.k))) {
            releaseSlot(s);
        } else {
            exercise(s);
        }
    }

    // Heavy objects live longer, so that the set of live objects stays steady:
    // a transceiver carries filters and an audio ring of half a megabyte.
    static int releasePermille(kind k)
    {
        switch (k) {
        case kind::wireless:
        case kind::radio:
            return 2;
        case kind::vtrx:
            return 5;
        default:
            return 40;
        }
    }

    kind chooseKind()
    {
        // Objects of the shared strand are thread 0's; radios have strands of
        // their own and may belong to any thread.
        if (index_ != 0) return kind::radio;
        constexpr kind kinds[] = {kind::agc,  kind::agc,  kind::calib, kind::calib, kind::item,  kind::item,
                                  kind::object, kind::mode, kind::mode, kind::vtrx,  kind::radio, kind::radio};
        return kinds[pick(static_cast<int>(std::size(kinds)))];
    }

    void make(slot& s, kind k)
    {
        s.k = k;
        s.adds = 0;
        switch (s.k) {
        case kind::agc:
            s.handle = agc_create();
            agc_bindAttack(s.handle, onFloat);
            agc_bindManualGain(s.handle, onDouble);
            agc_bindEnabled(s.handle, onInt);
            break;
        case kind::calib:
            s.handle = calibLine_create();
            calibLine_bindinp(s.handle, onDouble);
            calibLine_bindoutp(s.handle, onDouble);
            break;
        case kind::item:
            s.handle = ValueLabelItem_create();
            ValueLabelItem_bindValue(s.handle, onInt);
            ValueLabelItem_bindLabel(s.handle, onText);
            break;
        case kind::object:
            s.handle = asyncObject_create();
            break;
        case kind::mode:
            s.handle = modDemod_create();
            modDemod_bindrxFreq(s.handle, onInt);
            modDemod_bindOpLevel(s.handle, onFloat);
            break;
        case kind::vtrx:
            s.handle = vtrx_create();
            vtrx_bindspecFreq(s.handle, onInt64);
            vtrx_bindmuted(s.handle, onInt);
            vtrx_bindrxagc(s.handle, onHandle);
            break;
        case kind::radio:
            s.handle = Radio_create();
            Radio_bindvtrxAdded(s.handle, onVtrxAdded);
            Radio_bindptt(s.handle, onInt);
            Radio_binddrive(s.handle, onInt);
            Radio_bindTransceiverOffset(s.handle, onInt64);
            break;
        case kind::wireless:
            s.handle = Wireless_create();
            if (s.handle == nullptr) break;
            Wireless_bindoutputDevices(s.handle, onItem);
            Wireless_bindinputDevices(s.handle, onItem);
            Wireless_bindDefaultMicEQ(s.handle, onItem);
            Wireless_bindPlotCplxF(s.handle, onArray);
            Wireless_bindMidiEnabled(s.handle, onInt);
            Wireless_bindMidiDevices(s.handle, onText);
            Wireless_bindMidiData(s.handle, onMidi);
            Wireless_Init(s.handle, "");
            break;
        }
        if (s.handle == nullptr) return;
        created.fetch_add(1, std::memory_order_relaxed);
        asyncObject_bindDeleted(s.handle, onDeleted);
        asyncObject_bindEcho(s.handle, onInt);
    }

    void exercise(slot& s)
    {
        objectHandle* h = s.handle;
        // Every object answers a Ping from its own strand: notices from every worker.
        if (chance(600)) {
            asyncObject_Ping(h, pick(1000));
            return;
        }
        const int what = pick(4);
        switch (s.k) {
        case kind::agc:
            if (what == 0) agc_setAttack(h, static_cast<float>(pick(100)));
            if (what == 1) agc_setManualGain(h, pick(60));
            if (what == 2) agc_setEnabled(h, pick(2));
            if (what == 3) agc_setVolume(h, 0.5f);
            break;
        case kind::calib:
            if (what < 2) calibLine_setinp(h, pick(24000));
            else calibLine_setoutp(h, pick(20) - 10);
            break;
        case kind::item: {
            if (what < 2) {
                ValueLabelItem_setValue(h, pick(1000));
            } else {
                const std::string label = "label " + std::to_string(pick(1000));
                ValueLabelItem_setLabel(h, label.c_str());
            }
            break;
        }
        case kind::object:
            asyncObject_Ping(h, pick(1000));
            break;
        case kind::mode:
            if (what < 2) modDemod_setrxFreq(h, pick(3000));
            else modDemod_setOpLevel(h, 0.1f * static_cast<float>(pick(10)));
            break;
        case kind::vtrx:
            exerciseVtrx(h, what);
            break;
        case kind::radio:
            exerciseRadio(s, what);
            break;
        case kind::wireless:
            exerciseWireless(h);
            break;
        }
    }

    // A transceiver of the shared strand, without a radio, with gain stages of thread 0's own.
    void exerciseVtrx(objectHandle* h, int what)
    {
        switch (what) {
        case 0:
            vtrx_setspecOffset(h, pick(10000));
            break;
        case 1:
            vtrx_setmuted(h, pick(2));
            break;
        case 2: {
            objectHandle* stage = agc_create();
            vtrx_setrxagc(h, stage);
            agc_release(stage);
            break;
        }
        default:
            vtrx_setaudioOutput(h, pick(2));
            vtrx_start(h);
            break;
        }
    }

    void exerciseRadio(slot& s, int what)
    {
        objectHandle* h = s.handle;
        switch (what) {
        case 0:
            // Now and then one transceiver per radio; the draining thread keeps a
            // bounded number of them running.
            if (s.adds == 0 && chance(20)) {
                ++s.adds;
                Radio_addVtrx(h, 14000000 + pick(300000), 0, index_);
            } else {
                Radio_setdrive(h, pick(100));
            }
            break;
        case 1:
            Radio_setTransceiverOffset(h, pick(1000));
            break;
        case 2:
            Radio_setptt(h, pick(2));
            break;
        default:
            Radio_setcwHangTime(h, pick(500));
            break;
        }
    }

    void exerciseWireless(objectHandle* h)
    {
        switch (pick(6)) {
        case 0:
        case 1:
            Wireless_setMidiEnabled(h, pick(2));
            break;
        case 2: {
            // A fresh point handed to the list, the handle released at once.
            objectHandle* point = calibLine_create();
            Wireless_setDefaultMicEQ(h, chance(500) ? 3u : 0u, static_cast<uint32_t>(pick(12)), point);
            calibLine_release(point);
            break;
        }
        case 3:
            if (chance(100)) Wireless_resetDefaultMicEQ(h);
            else Wireless_Init(h, "");
            break;
        case 4:
            Wireless_SendMidi(h, pick(2), 3, 0xB0, pick(128), pick(128));
            break;
        default: {
            objectHandle* item = ValueLabelItem_create();
            Wireless_setoutputDevices(h, 3u, 0u, item);
            ValueLabelItem_release(item);
            break;
        }
        }
    }

    void releaseSlot(slot& s)
    {
        if (s.handle == nullptr) return;
        asyncObject_release(s.handle);
        s.handle = nullptr;
    }

    const int index_;
    std::mt19937 random_;
    slot slots_[slotsPerThread];
    // A Wireless object of this thread's own, made and used at a lower rate.
    slot wireless_;
};

void drain()
{
    while (drainRunning.load(std::memory_order_relaxed)) {
        getUpdates();
        getRenderUpdates();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    while (!liveVtrx.empty()) {
        retireVtrx(liveVtrx.front());
        liveVtrx.pop_front();
    }
}

void pumpFor(std::chrono::milliseconds span)
{
    const auto end = steady::now() + span;
    while (steady::now() < end) {
        getUpdates();
        getRenderUpdates();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s LOG SECONDS REFERENCE_SECONDS [--no-wireless]\n", argv[0]);
        return 2;
    }
    const int seconds = std::atoi(argv[2]);
    const int reference = std::atoi(argv[3]);
    if (seconds <= 0 || reference <= 0 || reference >= seconds) {
        std::fprintf(stderr, "need 0 < REFERENCE_SECONDS < SECONDS\n");
        return 2;
    }
    withWireless = !(argc > 4 && std::strcmp(argv[4], "--no-wireless") == 0);

    init(argv[1], 0);
    const auto start = steady::now();
    std::thread drainer(drain);
    std::vector<std::thread> fronts;
    std::vector<frontThread> bodies;
    bodies.reserve(frontThreads);
    for (int i = 0; i < frontThreads; ++i) bodies.emplace_back(i);
    for (auto& body : bodies) fronts.emplace_back([&body] { body.run(); });

    double atReference = 0;
    for (int t = 1; t <= seconds; ++t) {
        std::this_thread::sleep_until(start + std::chrono::seconds(t));
        if (t == reference) atReference = residentMb();
        if (residentMb() > rssLimitMb) {
            // Something runs away: stop before the machine does.
            std::printf("FAIL: rss %.1f MB at %d s, above %.0f MB\n", residentMb(), t, rssLimitMb);
            std::fflush(stdout);
            std::_Exit(1);
        }
        if (t % 10 == 0) {
            std::printf("%4d s  rss %.1f MB  objects %ld made %ld gone  notices %ld\n", t, residentMb(),
                        created.load(), deleted.load(), notices.load());
            std::fflush(stdout);
        }
    }
    const double atEnd = residentMb();

    loadRunning.store(false);
    for (auto& f : fronts) f.join();
    drainRunning.store(false);
    drainer.join();
    // Releases take effect on the workers (a Wireless object closes its MIDI
    // clients as it goes); the Deleted notices then come through the pump.
    for (int i = 0; i < 200 && created.load() != deleted.load(); ++i) pumpFor(std::chrono::milliseconds(100));
    pumpFor(std::chrono::milliseconds(500));
    const double afterRelease = residentMb();

    const long alive = created.load() - deleted.load();
    std::printf("rss at %d s: %.1f MB\nrss at %d s (end): %.1f MB (%+.1f %%)\nrss after release: %.1f MB\n"
                "objects made %ld, still alive %ld\n",
                reference, atReference, seconds, atEnd, 100.0 * (atEnd - atReference) / atReference, afterRelease,
                created.load(), alive);
    int status = 0;
    if (atEnd > 1.10 * atReference) {
        std::printf("FAIL: the end figure exceeds the reference one by more than 10 %%\n");
        status = 1;
    }
    if (alive != 0) {
        std::printf("FAIL: objects outlived the release of every handle\n");
        status = 1;
    }
    return status;
}
