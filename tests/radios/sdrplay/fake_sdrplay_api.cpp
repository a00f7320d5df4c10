// A stand-in for the SDRplay API library, on the engine's own declaration of
// it. Built in several folders as libsdrplay_api.so.3, one variant each: the
// version it reports (FAKE_VERSION), an entry it lacks (FAKE_WITHOUT_<name>),
// an Open or ApiVersion that fails. The test drives it through its control
// block: the devices attached, failures on demand, bursts for the stream
// threads, events for the event thread; it reads back the journal of calls.
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "fake_sdrplay_control.h"

// C linkage keeps the plain API names and default visibility exports them, so that the loader can
// find each entry by name.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace fakesdrplay;

// Fixes the size of states_ and so the number of devices that can be listed with a handle.
constexpr int maxDevices = 32;

// The samples of one stream callback. Both vectors must have the same length: the sample count is
// taken from i alone, and the callback is told to read that many from q too.
struct burst {
    std::vector<short> i, q;
};

// An event waiting for the event thread. The parameters are held by value, so the test's own copy
// may go out of use at once.
struct pendingEvent {
    int id;
    int tuner;
    sdrplay_api_EventParamsT params;
};

// What the library keeps for one device. Its address is the handle given to the caller, and refs
// points at dev, a and b of the same object, so it must stay where it is while claimed.
struct deviceState {
    sdrplay_api_DevParamsT dev{};
    sdrplay_api_RxChannelParamsT a{};
    sdrplay_api_RxChannelParamsT b{};
    sdrplay_api_DeviceParamsT refs{};
    bool claimed = false;
    bool initialised = false;
    bool dual = false;
};

// The library's state behind both the test's control block and the exported calls. m_ guards what
// the threads share, but callbacks run with it released, so a callback may itself call Update. The
// mutex is not recursive: record and stopThreads lock it themselves and must be called without it.
class fakeLibrary final : public control {
public:
    ~fakeLibrary() override { stopThreads(); }

    std::uintptr_t instanceId() override { return reinterpret_cast<std::uintptr_t>(this); }
    int openCount() override { return opens_.load(); }
    int closeCount() override { return closes_.load(); }
    void setDevices(std::vector<device> devices) override
    {
        std::lock_guard g(m_);
        devices_ = std::move(devices);
    }
    // The failure stays in force for later calls until it is set again with code 0. The name is
    // the one record is given, such as "Init", without the API's prefix.
    void fail(const std::string& name, int code) override
    {
        std::lock_guard g(m_);
        if (code == 0) failures_.erase(name);
        else failures_[name] = code;
    }
    void handOutNoParams(bool on) override { noParams_ = on; }
    std::vector<call> journal() override
    {
        std::lock_guard g(m_);
        return journal_;
    }
    void clearJournal() override
    {
        std::lock_guard g(m_);
        journal_.clear();
    }
    // Here tuner is an index, 0 for A and 1 for B, unlike the bit mask that Update takes. Bursts
    // pushed before Init wait in the queue for the stream to begin. A burst for tuner 1 needs a
    // device in dual mode, since no other has a thread to take it.
    void push(int tuner, std::vector<short> i, std::vector<short> q) override
    {
        std::lock_guard g(m_);
        queues_[tuner & 1].push_back({std::move(i), std::move(q)});
        wake_.notify_all();
    }
    void waitDelivered() override
    {
        std::unique_lock g(m_);
        // An empty queue is not enough, because the last burst may still be inside its callback;
        // busy_ counts those. The end of streaming also ends the wait, so that a stop cannot leave
        // the test hanging.
        delivered_.wait(g, [this] {
            return !streaming_ || (queues_[0].empty() && queues_[1].empty() && busy_ == 0);
        });
    }
    // Makes the stream threads produce a tone whenever no burst is queued. The step is the phase
    // advance in radians per sample, and the amplitude must fit a short.
    void freeRun(bool on, int amplitude, int block, double step) override
    {
        std::lock_guard g(m_);
        freeRun_ = on;
        amplitude_ = amplitude;
        // A block of 0 or less becomes 1, so that each tone block holds at least one sample.
        block_ = block > 0 ? block : 1;
        step_ = step;
        wake_.notify_all();
    }
    bool streaming() override
    {
        std::lock_guard g(m_);
        return streaming_;
    }
    // Counts 1 for a single tuner, 2 in dual mode and 0 after a stop; the event thread is not
    // included.
    int streamThreads() override
    {
        std::lock_guard g(m_);
        return static_cast<int>(threads_.size());
    }
    std::uint64_t samplesDelivered() override { return samples_.load(); }
    void event(int id, int tuner, sdrplay_api_EventParamsT params) override
    {
        std::lock_guard g(m_);
        events_.push_back({id, tuner, params});
        wake_.notify_all();
    }
    void waitEvents() override
    {
        std::unique_lock g(m_);
        // The same rule as for bursts: eventBusy_ covers the event already taken from the queue
        // whose callback has not returned.
        delivered_.wait(g, [this] { return !streaming_ || (events_.empty() && eventBusy_ == 0); });
    }
    int callbacksAfterUninit() override { return late_.load(); }
    // Counts the devices selected and not yet released, so a test can see one that was left
    // claimed.
    int claimed() override
    {
        std::lock_guard g(m_);
        int n = 0;
        for (const deviceState& d : states_) n += d.claimed ? 1 : 0;
        return n;
    }
    int lockDepth() override { return lockDepth_.load(); }

    // The library's side.
    // An injected failure, else `natural`, is the call's result.
    sdrplay_api_ErrT record(call c, sdrplay_api_ErrT natural = sdrplay_api_Success)
    {
        std::lock_guard g(m_);
        const auto f = failures_.find(c.name);
        c.result = f != failures_.end() ? f->second : natural;
        journal_.push_back(c);
        return static_cast<sdrplay_api_ErrT>(c.result);
    }
    sdrplay_api_ErrT open()
    {
        // Counted before the result is known, so failed attempts are included.
        ++opens_;
        return record({"Open"});
    }
    sdrplay_api_ErrT close()
    {
        ++closes_;
        return record({"Close"});
    }
    // Keeps the balance of locks and unlocks and does not hold other callers off. A failed call
    // leaves the depth alone, so a caller that unlocks after a failed lock shows up as a negative
    // depth.
    sdrplay_api_ErrT lock()
    {
        const sdrplay_api_ErrT r = record({"LockDeviceApi"});
        if (r == sdrplay_api_Success) ++lockDepth_;
        return r;
    }
    sdrplay_api_ErrT unlock()
    {
        const sdrplay_api_ErrT r = record({"UnlockDeviceApi"});
        if (r == sdrplay_api_Success) --lockDepth_;
        return r;
    }
    sdrplay_api_ErrT getDevices(sdrplay_api_DeviceT* out, unsigned* count, unsigned max)
    {
        const sdrplay_api_ErrT r = record({"GetDevices"});
        if (r != sdrplay_api_Success) return r;
        std::lock_guard g(m_);
        if (out == nullptr || count == nullptr) return sdrplay_api_InvalidParam;
        // Writes what fits, but reports every attached device, as a count
        // that the caller must not trust beyond its array.
        for (unsigned k = 0; k < devices_.size() && k < max && k < maxDevices; ++k) {
            sdrplay_api_DeviceT& d = out[k];
            // Clearing the whole entry first pads a serial shorter than 64 bytes with zeros, which
            // ends the string.
            std::memset(&d, 0, sizeof d);
            std::memcpy(d.SerNo, devices_[k].serial.data(), std::min<std::size_t>(devices_[k].serial.size(), 64));
            d.hwVer = devices_[k].hwVer;
            d.tuner = sdrplay_api_Tuner_A;
            d.rspDuoMode = static_cast<sdrplay_api_RspDuoModeT>(devices_[k].rspDuoModes);
            // The handle belongs to the position in the list, so a device that moves in a later
            // setDevices gets another handle.
            d.dev = &states_[k];
        }
        *count = static_cast<unsigned>(devices_.size());
        return sdrplay_api_Success;
    }
    // Compares addresses without following the pointer, so a null or foreign handle simply finds
    // nothing. Callers hold m_ while they use the state returned.
    deviceState* stateOf(const void* handle)
    {
        for (deviceState& s : states_)
            if (&s == handle) return &s;
        return nullptr;
    }
    // Claims a device and gives it fresh parameters, so that nothing set before an earlier release
    // survives. The journal entry keeps the tuner and mode that were asked for.
    sdrplay_api_ErrT select(sdrplay_api_DeviceT* d)
    {
        call c{"SelectDevice"};
        if (d != nullptr) {
            c.selectedTuner = d->tuner;
            c.selectedMode = d->rspDuoMode;
        }
        const sdrplay_api_ErrT r = record(c);
        if (r != sdrplay_api_Success) return r;
        std::lock_guard g(m_);
        deviceState* s = d != nullptr ? stateOf(d->dev) : nullptr;
        if (s == nullptr) return sdrplay_api_InvalidParam;
        // A device can be claimed once; a second select fails until it is released.
        if (s->claimed) return sdrplay_api_Fail;
        *s = deviceState{};
        s->claimed = true;
        // Dual needs all three: the RSPduo, both tuners selected and the dual tuner mode. It
        // decides whether there is a channel B and a second stream thread.
        s->dual = d->hwVer == SDRPLAY_RSPduo_ID && d->tuner == sdrplay_api_Tuner_Both &&
                  d->rspDuoMode == sdrplay_api_RspDuoMode_Dual_Tuner;
        s->dev.fsFreq.fsHz = 2000000.0;
        for (sdrplay_api_RxChannelParamsT* ch : {&s->a, &s->b}) {
            ch->tunerParams.rfFreq.rfHz = 200000000.0;
            ch->tunerParams.bwType = 200;
            ch->ctrlParams.decimation.decimationFactor = 1;
            ch->rsp2TunerParams.antennaSel = 5;
        }
        // These pointers are set after the reset above, which cleared them. Channel B stays null
        // unless the device is dual, as callers must expect.
        s->refs.devParams = &s->dev;
        s->refs.rxChannelA = &s->a;
        s->refs.rxChannelB = s->dual ? &s->b : nullptr;
        return sdrplay_api_Success;
    }
    sdrplay_api_ErrT release(sdrplay_api_DeviceT* d)
    {
        const sdrplay_api_ErrT r = record({"ReleaseDevice"});
        if (r != sdrplay_api_Success) return r;
        bool wasStreaming = false;
        {
            std::lock_guard g(m_);
            deviceState* s = d != nullptr ? stateOf(d->dev) : nullptr;
            if (s == nullptr || !s->claimed) return sdrplay_api_InvalidParam;
            s->claimed = false;
            // The flag is remembered because stopThreads takes m_ and can run only after this
            // block has let it go.
            wasStreaming = s->initialised;
            s->initialised = false;
        }
        // A released device streams no more, whatever Uninit answered.
        if (wasStreaming) stopThreads();
        return sdrplay_api_Success;
    }
    // Gives out a pointer into the device's state, which the caller then writes to directly. Init
    // and Update copy the parameters into the journal, so each entry shows them as they stood at
    // that call.
    sdrplay_api_ErrT deviceParams(HANDLE dev, sdrplay_api_DeviceParamsT** p)
    {
        const sdrplay_api_ErrT r = record({"GetDeviceParams"});
        if (r != sdrplay_api_Success) return r;
        std::lock_guard g(m_);
        deviceState* s = stateOf(dev);
        if (s == nullptr || !s->claimed || p == nullptr) return sdrplay_api_InvalidParam;
        *p = noParams_ ? nullptr : &s->refs;
        return sdrplay_api_Success;
    }
    sdrplay_api_ErrT init(HANDLE dev, sdrplay_api_CallbackFnsT* fns, void* context)
    {
        call c{"Init"};
        {
            // The copy is taken in a block of its own, because record needs m_ free.
            std::lock_guard g(m_);
            if (deviceState* s = stateOf(dev)) {
                c.dev = s->dev;
                c.a = s->a;
                c.b = s->b;
            }
        }
        const sdrplay_api_ErrT r = record(c);
        if (r != sdrplay_api_Success) return r;
        std::lock_guard g(m_);
        deviceState* s = stateOf(dev);
        if (s == nullptr || !s->claimed || fns == nullptr) return sdrplay_api_InvalidParam;
        // streaming_ covers the whole library, so a second device is refused too while one is
        // streaming.
        if (s->initialised || streaming_) return sdrplay_api_AlreadyInitialised;
        s->initialised = true;
        // Cleared before the threads exist; otherwise the first callbacks of a new session would
        // count as late ones.
        uninitReturned_ = false;
        fns_ = *fns;
        context_ = context;
        streaming_ = true;
        // The new threads need m_ first, so no callback runs before this method lets it go.
        threads_.emplace_back([this] { stream(0); });
        if (s->dual) threads_.emplace_back([this] { stream(1); });
        eventThread_ = std::thread([this] { events(); });
        return sdrplay_api_Success;
    }
    // An injected failure returns before anything is stopped, and the stream goes on until a
    // release. Must not be called from a callback, because stopThreads would then wait for the
    // thread it runs on.
    sdrplay_api_ErrT uninit(HANDLE dev)
    {
        const sdrplay_api_ErrT r = record({"Uninit"});
        if (r != sdrplay_api_Success) return r;
        {
            std::lock_guard g(m_);
            deviceState* s = stateOf(dev);
            if (s == nullptr || !s->initialised) return sdrplay_api_NotInitialised;
            s->initialised = false;
        }
        stopThreads();
        return sdrplay_api_Success;
    }
    sdrplay_api_ErrT update(HANDLE dev, int tuner, unsigned reason, unsigned extended)
    {
        call c{"Update", tuner, reason, extended};
        // Unlike the other calls, the state is checked before journalling, so an Update on a
        // device that is not initialised is journalled as NotInitialised.
        sdrplay_api_ErrT natural = sdrplay_api_NotInitialised;
        {
            std::lock_guard g(m_);
            if (deviceState* s = stateOf(dev)) {
                c.dev = s->dev;
                c.a = s->a;
                c.b = s->b;
                if (s->initialised) natural = sdrplay_api_Success;
            }
        }
        const sdrplay_api_ErrT r = record(c, natural);
        if (r != sdrplay_api_Success) return r;
        std::lock_guard g(m_);
        // Here tuner is a bit mask: 1 is A, 2 is B, and 3 sets both flags. The change is reported
        // with the tuner's next block; the wake alone delivers nothing.
        if (reason & sdrplay_api_Update_Tuner_Frf) {
            if (tuner & 1) rfChanged_[0] = true;
            if (tuner & 2) rfChanged_[1] = true;
            wake_.notify_all();
        }
        return sdrplay_api_Success;
    }

private:
    // Ends the session: bursts and events still queued are dropped, and waiting tests are woken.
    // The threads are taken out under the lock but joined without it, since they need m_ to leave
    // their loops. A second call finds none and does no harm, as when the destructor follows an
    // Uninit.
    void stopThreads()
    {
        std::vector<std::thread> threads;
        std::thread eventThread;
        {
            std::lock_guard g(m_);
            streaming_ = false;
            queues_[0].clear();
            queues_[1].clear();
            events_.clear();
            threads.swap(threads_);
            eventThread.swap(eventThread_);
            wake_.notify_all();
            delivered_.notify_all();
        }
        for (std::thread& t : threads) t.join();
        if (eventThread.joinable()) eventThread.join();
        // Set after the joins, so callbacks that finish during the stop do not count as late.
        uninitReturned_ = true;
    }

    // Runs on the tuner's stream thread without m_. first_ needs no lock because each thread
    // touches just its own entry.
    void deliver(int tuner, burst& b, bool rfChanged)
    {
        if (uninitReturned_.load()) ++late_;
        sdrplay_api_StreamCbParamsT params{};
        params.rfChanged = rfChanged ? 1 : 0;
        params.numSamples = static_cast<unsigned>(b.i.size());
        params.firstSampleNum = static_cast<unsigned>(first_[tuner]);
        // The numbers run on across blocks and sessions: after blocks of 100 and 50 samples the
        // next one starts at 150.
        first_[tuner] += b.i.size();
        const sdrplay_api_StreamCallback_t fn = tuner == 0 ? fns_.StreamACbFn : fns_.StreamBCbFn;
        if (fn != nullptr) fn(b.i.data(), b.q.data(), &params, params.numSamples, 0, context_);
        samples_ += b.i.size();
    }

    burst toneBlock(int tuner)
    {
        burst b;
        b.i.resize(static_cast<std::size_t>(block_));
        b.q.resize(static_cast<std::size_t>(block_));
        for (int k = 0; k < block_; ++k) {
            const double phase = step_ * static_cast<double>(phase_[tuner]++);
            b.i[static_cast<std::size_t>(k)] = static_cast<short>(std::lround(amplitude_ * std::cos(phase)));
            b.q[static_cast<std::size_t>(k)] = static_cast<short>(std::lround(amplitude_ * std::sin(phase)));
        }
        return b;
    }

    // The loop of one tuner's thread. It holds m_ except while delivering, and takes one block per
    // turn.
    void stream(int tuner)
    {
        std::unique_lock g(m_);
        while (streaming_) {
            wake_.wait(g, [&] { return !streaming_ || !queues_[tuner].empty() || freeRun_; });
            if (!streaming_) break;
            burst b;
            // Queued bursts go before the tone, so a test can slip its own samples into a free
            // run.
            if (!queues_[tuner].empty()) {
                b = std::move(queues_[tuner].front());
                queues_[tuner].pop_front();
            } else {
                b = toneBlock(tuner);
            }
            // Taken and cleared together under the lock, so one change is reported with exactly
            // one block.
            const bool rf = rfChanged_[tuner];
            rfChanged_[tuner] = false;
            const bool paced = freeRun_;
            // Raised before the lock is let go; otherwise waitDelivered could see an empty queue
            // and return while the callback is still running.
            ++busy_;
            g.unlock();
            deliver(tuner, b, rf);
            // The pause keeps a free run from taking a whole core and from flooding the receiver.
            if (paced) std::this_thread::sleep_for(std::chrono::microseconds(100));
            g.lock();
            --busy_;
            delivered_.notify_all();
        }
    }

    // Works as the stream loop does, on a thread of its own, so an event can arrive while a sample
    // callback is running.
    void events()
    {
        std::unique_lock g(m_);
        while (streaming_) {
            wake_.wait(g, [&] { return !streaming_ || !events_.empty(); });
            if (!streaming_) break;
            // A copy, because the queue may change while the callback runs without the lock.
            pendingEvent e = events_.front();
            events_.pop_front();
            ++eventBusy_;
            g.unlock();
            if (uninitReturned_.load()) ++late_;
            if (fns_.EventCbFn != nullptr)
                fns_.EventCbFn(static_cast<sdrplay_api_EventT>(e.id), static_cast<sdrplay_api_TunerSelectT>(e.tuner),
                               &e.params, context_);
            g.lock();
            --eventBusy_;
            delivered_.notify_all();
        }
    }

    std::mutex m_;
    std::condition_variable wake_;
    std::condition_variable delivered_;
    std::atomic<int> opens_{0}, closes_{0}, late_{0}, lockDepth_{0};
    std::atomic<bool> noParams_{false};
    std::atomic<std::uint64_t> samples_{0};
    std::vector<device> devices_;
    std::map<std::string, int> failures_;
    std::vector<call> journal_;
    // A fixed array, so the handles and parameter pointers given out stay valid as long as the
    // library is loaded.
    deviceState states_[maxDevices];
    std::deque<burst> queues_[2];
    std::deque<pendingEvent> events_;
    bool rfChanged_[2] = {false, false};
    bool freeRun_ = false;
    int amplitude_ = 0;
    int block_ = 1;
    int busy_ = 0;
    int eventBusy_ = 0;
    double step_ = 0.0;
    std::uint64_t phase_[2] = {0, 0};
    std::uint64_t first_[2] = {0, 0};
    bool streaming_ = false;
    // True from the end of a stop until the next Init; a callback that starts in between is
    // counted in late_.
    std::atomic<bool> uninitReturned_{false};
    sdrplay_api_CallbackFnsT fns_{};
    void* context_ = nullptr;
    std::vector<std::thread> threads_;
    std::thread eventThread_;
};

// Goes with the library's unloading, which stops its threads first.
fakeLibrary& fake()
{
    static fakeLibrary f;
    return f;
}

// Returns string literals, which the caller must not free. Codes not listed share one name.
const char* errorName(sdrplay_api_ErrT e)
{
    switch (e) {
    case sdrplay_api_Success: return "sdrplay_api_Success";
    case sdrplay_api_Fail: return "sdrplay_api_Fail";
    case sdrplay_api_InvalidParam: return "sdrplay_api_InvalidParam";
    case sdrplay_api_OutOfRange: return "sdrplay_api_OutOfRange";
    case sdrplay_api_HwError: return "sdrplay_api_HwError";
    case sdrplay_api_AlreadyInitialised: return "sdrplay_api_AlreadyInitialised";
    case sdrplay_api_NotInitialised: return "sdrplay_api_NotInitialised";
    case sdrplay_api_ServiceNotResponding: return "sdrplay_api_ServiceNotResponding";
    default: return "sdrplay_api_Other";
    }
}

} // namespace

FAKE_EXPORT fakesdrplay::control* fake_sdrplay_control() { return &fake(); }

FAKE_EXPORT sdrplay_api_ErrT sdrplay_api_Open(void)
{
    // The failing variant still counts and journals the call; only the answer to the caller
    // differs.
    const sdrplay_api_ErrT r = fake().open();
#ifdef FAKE_OPEN_FAILS
    (void)r;
    return sdrplay_api_ServiceNotResponding;
#else
    return r;
#endif
}
FAKE_EXPORT sdrplay_api_ErrT sdrplay_api_Close(void) { return fake().close(); }
FAKE_EXPORT sdrplay_api_ErrT sdrplay_api_ApiVersion(float* version)
{
    // Only journals the call; the answer comes from the variant being built.
    fake().record({"ApiVersion"});
#ifdef FAKE_VERSION_FAILS
    (void)version;
    return sdrplay_api_Fail;
#else
    if (version == nullptr) return sdrplay_api_InvalidParam;
    *version = FAKE_VERSION;
    return sdrplay_api_Success;
#endif
}
FAKE_EXPORT sdrplay_api_ErrT sdrplay_api_LockDeviceApi(void) { return fake().lock(); }
FAKE_EXPORT sdrplay_api_ErrT sdrplay_api_UnlockDeviceApi(void) { return fake().unlock(); }
FAKE_EXPORT sdrplay_api_ErrT sdrplay_api_GetDevices(sdrplay_api_DeviceT* devices, unsigned int* numDevs,
                                                    unsigned int maxDevs)
{
    return fake().getDevices(devices, numDevs, maxDevs);
}
FAKE_EXPORT sdrplay_api_ErrT sdrplay_api_SelectDevice(sdrplay_api_DeviceT* device) { return fake().select(device); }
FAKE_EXPORT sdrplay_api_ErrT sdrplay_api_ReleaseDevice(sdrplay_api_DeviceT* device) { return fake().release(device); }
FAKE_EXPORT const char* sdrplay_api_GetErrorString(sdrplay_api_ErrT err) { return errorName(err); }
FAKE_EXPORT sdrplay_api_ErrorInfoT* sdrplay_api_GetLastError(sdrplay_api_DeviceT*)
{
    // One zeroed record shared by all callers, so the result is never null and is not theirs to
    // free.
    static sdrplay_api_ErrorInfoT none{};
    return &none;
}
// Answers success without a journal entry, as does DebugEnable below.
FAKE_EXPORT sdrplay_api_ErrT sdrplay_api_DisableHeartbeat(void) { return sdrplay_api_Success; }
FAKE_EXPORT sdrplay_api_ErrT sdrplay_api_DebugEnable(HANDLE, sdrplay_api_DbgLvl_t) { return sdrplay_api_Success; }
FAKE_EXPORT sdrplay_api_ErrT sdrplay_api_GetDeviceParams(HANDLE dev, sdrplay_api_DeviceParamsT** deviceParams)
{
    return fake().deviceParams(dev, deviceParams);
}
FAKE_EXPORT sdrplay_api_ErrT sdrplay_api_Init(HANDLE dev, sdrplay_api_CallbackFnsT* callbackFns, void* cbContext)
{
    return fake().init(dev, callbackFns, cbContext);
}
FAKE_EXPORT sdrplay_api_ErrT sdrplay_api_Uninit(HANDLE dev) { return fake().uninit(dev); }
FAKE_EXPORT sdrplay_api_ErrT sdrplay_api_Update(HANDLE dev, sdrplay_api_TunerSelectT tuner,
                                                sdrplay_api_ReasonForUpdateT reason,
                                                sdrplay_api_ReasonForUpdateExtension1T extended)
{
    return fake().update(dev, tuner, static_cast<unsigned>(reason), static_cast<unsigned>(extended));
}
// The swap entries exist so that looking them up succeeds; a call is refused and not journalled.
FAKE_EXPORT sdrplay_api_ErrT sdrplay_api_SwapRspDuoActiveTuner(HANDLE, sdrplay_api_TunerSelectT*,
                                                               sdrplay_api_RspDuo_AmPortSelectT)
{
    return sdrplay_api_Fail;
}
FAKE_EXPORT sdrplay_api_ErrT sdrplay_api_SwapRspDuoDualTunerModeSampleRate(HANDLE, double*, double)
{
    return sdrplay_api_Fail;
}
#ifndef FAKE_WITHOUT_SWAP_MODE
// Left out in one variant, where looking up this name fails and the engine meets a library that
// lacks an entry.
FAKE_EXPORT sdrplay_api_ErrT sdrplay_api_SwapRspDuoMode(HANDLE, sdrplay_api_RspDuoModeT, double,
                                                        sdrplay_api_TunerSelectT, sdrplay_api_Bw_MHzT,
                                                        sdrplay_api_If_kHzT, sdrplay_api_RspDuo_AmPortSelectT)
{
    return sdrplay_api_Fail;
}
#endif
