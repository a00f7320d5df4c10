/*
 * Keeps devices and handles under one mutex and gives a started handle a thread that makes samples
 * and calls back. Entry points that take a handle check it through find(), journal the call and
 * then act on the handle's state. The thread waits on the shared condition variable for a credit,
 * free running, a stop or a vanish, drops the lock for the callback and takes it again to count
 * the call. Stopping goes through stopLocked(), which must release the lock while it joins.
 */
#include "fake_library.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace vc::test {

// Handles stay in the list after a close until reset() frees them, so a stale pointer is still
// recognised as closed and its address cannot return as a new handle in the meantime.
struct fakeLibrary::handleState {
    std::uint64_t serial = 0;
    bool open = true;
    // Goes false when the stream ends by itself, while the thread stays joinable until a later
    // start, stop, close or reset joins it.
    bool streaming = false;
    bool vanished = false;
    bool stopping = false;
    std::uint32_t rate = 0;
    double phase = 0.0;
    std::size_t codeIndex = 0;
    deliverFn deliver;
    std::thread thread;
    std::thread::id threadId;
};

fakeLibrary::fakeLibrary(format f) : format_(f) {}

fakeLibrary::~fakeLibrary()
{
    // Destroying a std::thread that is still joinable terminates the program, so the streams are
    // joined here.
    std::unique_lock guard(lock_);
    for (auto& h : handles_)
        if (h->thread.joinable()) stopLocked(guard, h.get(), "exit");
}

void fakeLibrary::reset()
{
    std::unique_lock guard(lock_);
    for (auto& h : handles_) {
        if (h->open) violations_.push_back("handle of " + std::to_string(h->serial) + " left open");
        // Joined before handles_ is cleared, since the thread works on a raw pointer to its
        // handle.
        if (h->thread.joinable()) stopLocked(guard, h.get(), "reset");
    }
    if (liveThreads_.load() != 0) violations_.push_back("stream threads left running");
    // violations_ is not cleared with the rest, so what this check found can still be taken
    // afterwards.
    handles_.clear();
    devices_.clear();
    journal_.clear();
    signal_ = {};
    listError_ = 0;
    credits_ = true;
    creditsLeft_ = 0;
    dropped_ = 0;
    calls_ = 0;
}

void fakeLibrary::addDevice(fakeDevice d)
{
    std::lock_guard guard(lock_);
    devices_.push_back(std::move(d));
}

void fakeLibrary::setSignal(fakeSignal s)
{
    std::lock_guard guard(lock_);
    signal_ = std::move(s);
}

void fakeLibrary::failList(int code)
{
    std::lock_guard guard(lock_);
    listError_ = code;
}

void fakeLibrary::setCreditPacing()
{
    std::lock_guard guard(lock_);
    credits_ = true;
    creditsLeft_ = 0;
}

void fakeLibrary::setFreeRunning(double speed)
{
    {
        std::lock_guard guard(lock_);
        credits_ = false;
        speed_ = speed;
    }
    // Wakes threads parked for a credit, which would otherwise not notice that they no longer need
    // one.
    changed_.notify_all();
}

void fakeLibrary::deliver(int calls)
{
    {
        std::lock_guard guard(lock_);
        // Credits belong to the library and not to a handle: with two streams running, either may
        // use them up.
        creditsLeft_ += calls;
    }
    changed_.notify_all();
}

void fakeLibrary::setDropped(std::uint64_t dropped)
{
    std::lock_guard guard(lock_);
    dropped_ = dropped;
}

void fakeLibrary::vanish(std::uint64_t serial)
{
    {
        std::lock_guard guard(lock_);
        // The handle stays open, so close() still works on it; a new start() clears the flag.
        for (auto& h : handles_)
            if (h->serial == serial && h->open) h->vanished = true;
    }
    changed_.notify_all();
}

std::uint64_t fakeLibrary::calls() const
{
    std::lock_guard guard(lock_);
    return calls_;
}

// The target is a running total since the last reset(), not a number of further calls, and a call
// is counted after its callback has returned. False means that the time ran out.
bool fakeLibrary::waitCalls(std::uint64_t n) const
{
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::minutes(2), [&] { return calls_ >= n; });
}

std::vector<std::string> fakeLibrary::journal() const
{
    std::lock_guard guard(lock_);
    return journal_;
}

int fakeLibrary::count(const std::string& line) const
{
    std::lock_guard guard(lock_);
    // Whole lines are compared, so the serial and the value must match too.
    return static_cast<int>(std::count(journal_.begin(), journal_.end(), line));
}

void fakeLibrary::clearJournal()
{
    std::lock_guard guard(lock_);
    journal_.clear();
}

std::vector<std::string> fakeLibrary::violations() const
{
    std::lock_guard guard(lock_);
    return violations_;
}

std::vector<std::string> fakeLibrary::takeViolations()
{
    std::lock_guard guard(lock_);
    std::vector<std::string> out;
    out.swap(violations_);
    return out;
}

int fakeLibrary::openHandles() const
{
    std::lock_guard guard(lock_);
    return static_cast<int>(std::count_if(handles_.begin(), handles_.end(), [](const auto& h) { return h->open; }));
}

// Takes no lock, because the mutex is not recursive and the callers already hold it. The same goes
// for violation() and find().
void fakeLibrary::note(std::string line) { journal_.push_back(std::move(line)); }
void fakeLibrary::violation(std::string what) { violations_.push_back(std::string(format_.name) + ": " + what); }

// Compares addresses without following the pointer, so a null or unknown handle is recorded as a
// violation instead of being read.
fakeLibrary::handleState* fakeLibrary::find(void* handle, const char* call)
{
    for (auto& h : handles_)
        if (h.get() == handle && h->open) return h.get();
    violation(std::string(call) + " on a handle that is not open");
    return nullptr;
}

// With two devices and room for one, one serial is written and 2 is returned. A null array gives
// just the count.
int fakeLibrary::listDevices(std::uint64_t* serials, int room)
{
    std::lock_guard guard(lock_);
    note("list " + std::to_string(room));
    if (listError_ != 0) return listError_;
    // Like both libraries: every device counts, the room takes what fits.
    for (std::size_t i = 0; i < devices_.size() && serials != nullptr && static_cast<int>(i) < room; ++i)
        serials[i] = devices_[i].serial;
    return static_cast<int>(devices_.size());
}

int fakeLibrary::open(void** handle, std::uint64_t serial)
{
    std::lock_guard guard(lock_);
    // Journalled before the checks, so refused opens show up too.
    note(std::to_string(serial) + " open");
    if (handle == nullptr) return -2;
    const auto d = std::find_if(devices_.begin(), devices_.end(), [&](const fakeDevice& x) { return x.serial == serial; });
    if (d == devices_.end()) return -5;
    if (d->openError != 0) return d->openError;
    for (const auto& h : handles_)
        if (h->open && h->serial == serial) return -6;
    // The caller gets a bare pointer while handles_ keeps ownership; the separate allocation keeps
    // that address valid as the vector grows.
    auto h = std::make_unique<handleState>();
    h->serial = serial;
    *handle = h.get();
    handles_.push_back(std::move(h));
    return 0;
}

int fakeLibrary::close(void* handle)
{
    std::unique_lock guard(lock_);
    handleState* h = find(handle, "close");
    if (h == nullptr) return -2;
    note(std::to_string(h->serial) + " close");
    // Both libraries stop a stream before they release the device.
    if (h->thread.joinable()) stopLocked(guard, h, "close");
    // Cleared after the join, because a callback that finishes on a handle already marked closed
    // is recorded as a violation.
    h->open = false;
    return 0;
}

int fakeLibrary::getRates(void* handle, std::uint32_t* buffer, std::uint32_t len)
{
    std::lock_guard guard(lock_);
    handleState* h = find(handle, "get_samplerates");
    if (h == nullptr) return -2;
    note(std::to_string(h->serial) + " get_samplerates " + std::to_string(len));
    const auto d = std::find_if(devices_.begin(), devices_.end(), [&](const fakeDevice& x) { return x.serial == h->serial; });
    if (d == devices_.end() || buffer == nullptr) return -2;
    if (len == 0) {
        buffer[0] = d->reportedCount != 0 ? d->reportedCount : static_cast<std::uint32_t>(d->rates.size());
        return 0;
    }
    const std::uint32_t n = std::min<std::uint32_t>(len, static_cast<std::uint32_t>(d->rates.size()));
    // Asking for more rates than exist fails unless a reported count was set. With 2 rates, a
    // reported count of 4 and a length of 4, the caller gets the 2 rates and then two fillers of
    // 1000000.
    if (len > d->rates.size() && d->reportedCount == 0) return -2;
    for (std::uint32_t i = 0; i < n; ++i) buffer[i] = d->rates[i];
    for (std::uint32_t i = n; i < len; ++i) buffer[i] = 1000000;
    return 0;
}

int fakeLibrary::setting(void* handle, const char* name, long long value)
{
    std::lock_guard guard(lock_);
    handleState* h = find(handle, name);
    if (h == nullptr) return -2;
    note(std::to_string(h->serial) + " " + name + " " + std::to_string(value));
    // A running stream picks up the new rate with its next transfer, for both the tone's step and
    // the pacing.
    if (std::string(name) == "set_samplerate") h->rate = static_cast<std::uint32_t>(value);
    return 0;
}

int fakeLibrary::start(void* handle, deliverFn deliver)
{
    std::lock_guard guard(lock_);
    handleState* h = find(handle, "start");
    if (h == nullptr) return -2;
    note(std::to_string(h->serial) + " start");
    // A stream that ended by itself still has a joinable thread but no longer counts as streaming,
    // so it may be started again.
    if (h->thread.joinable() && h->streaming) {
        violation("start on a streaming handle");
        return -6;
    }
    const auto d = std::find_if(devices_.begin(), devices_.end(), [&](const fakeDevice& x) { return x.serial == h->serial; });
    if (d != devices_.end() && d->startError != 0) return d->startError;
    // Joining with the lock held does not hang: the old thread sets streaming to false in its last
    // locked stretch, so once this call has the lock that thread needs it no more.
    if (h->thread.joinable()) h->thread.join();
    h->deliver = std::move(deliver);
    h->streaming = true;
    h->stopping = false;
    h->vanished = false;
    liveThreads_.fetch_add(1);
    // The new thread blocks on lock_ until this call returns, so threadId is set before the first
    // callback can lead to a comparison with it.
    h->thread = std::thread([this, h] { run(h); });
    h->threadId = h->thread.get_id();
    return 0;
}

int fakeLibrary::stop(void* handle)
{
    std::unique_lock guard(lock_);
    handleState* h = find(handle, "stop");
    if (h == nullptr) return -2;
    note(std::to_string(h->serial) + " stop");
    if (h->thread.joinable()) stopLocked(guard, h, "stop");
    return 0;
}

void fakeLibrary::stopLocked(std::unique_lock<std::mutex>& guard, handleState* h, const char* call)
{
    // A thread cannot join itself, so a stop from the callback is recorded and nothing is stopped.
    if (std::this_thread::get_id() == h->threadId) {
        violation(std::string(call) + " from within the callback");
        return;
    }
    h->stopping = true;
    changed_.notify_all();
    // Moved out under the lock so that a second caller finds nothing to join, then joined
    // unlocked, as the thread needs the lock to see the flag and finish.
    std::thread t = std::move(h->thread);
    guard.unlock();
    t.join();
    guard.lock();
    h->streaming = false;
}

int fakeLibrary::isStreaming(void* handle)
{
    std::lock_guard guard(lock_);
    handleState* h = find(handle, "is_streaming");
    if (h == nullptr) return 0;
    // A vanished device reads as 0 at once, even before its thread has wound down.
    return h->streaming && !h->vanished ? 1 : 0;
}

int fakeLibrary::code(double v) const
{
    // Positive full scale is one code too high: with mid and full at 2048, v = 1.0 gives 4096 and
    // is clamped to 4095.
    const double c = std::round(format_.mid + format_.full * v);
    return static_cast<int>(std::clamp(c, static_cast<double>(format_.minCode), static_cast<double>(format_.maxCode)));
}

void fakeLibrary::makeSamples(handleState& h, std::vector<float>& out)
{
    out.resize(2 * static_cast<std::size_t>(format_.pairsPerCall));
    // A 1000 Hz tone at 768000 samples per second advances by 2 pi / 768, about 0.0082 rad, per
    // sample. Without a rate the phase stands still and the output is constant.
    const double step = h.rate > 0 ? 2.0 * std::numbers::pi * signal_.toneOffsetHz / h.rate : 0.0;
    for (int i = 0; i < format_.pairsPerCall; ++i) {
        int ci = 0;
        int cq = 0;
        if (!signal_.codes.empty()) {
            // The index runs on across transfers: with 3 codes and 2048 pairs per call, the second
            // transfer begins at code 2.
            const auto& c = signal_.codes[h.codeIndex++ % signal_.codes.size()];
            ci = c.first;
            cq = c.second;
        } else {
            ci = code(signal_.toneAmplitude * std::cos(h.phase));
            cq = code(signal_.toneAmplitude * std::sin(h.phase));
            // Wrapped to within one turn so that precision does not fade over a long stream.
            h.phase = std::fmod(h.phase + step, 2.0 * std::numbers::pi);
        }
        out[2 * static_cast<std::size_t>(i)] = static_cast<float>((ci - format_.mid) / format_.full);
        out[2 * static_cast<std::size_t>(i) + 1] = static_cast<float>((cq - format_.mid) / format_.full);
    }
}

void fakeLibrary::run(handleState* h)
{
    std::vector<float> pairs;
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [&] { return h->stopping || h->vanished || !credits_ || creditsLeft_ > 0; });
        // Tested before a credit is spent, so leftover credits cause no further callback once a
        // stop is asked for.
        if (h->stopping || h->vanished) break;
        if (credits_) --creditsLeft_;
        makeSamples(*h, pairs);
        // These are copied under the lock because setters may change them while the callback runs.
        const std::uint64_t dropped = dropped_;
        const double speed = speed_;
        const bool paced = !credits_;
        const std::uint32_t rate = h->rate;
        guard.unlock();
        // Made unlocked, so the callback can call into the fake without deadlock.
        const int rc = h->deliver(h, pairs.data(), format_.pairsPerCall, dropped);
        guard.lock();
        if (!h->open) violation("callback on a closed handle");
        // Counted before the return value is looked at, so waitCalls() also sees the call that
        // ends the stream.
        ++calls_;
        changed_.notify_all();
        if (rc != 0) break;
        if (paced) {
            // 2048 pairs at 768000 and speed 4 take about 0.67 ms. The floor of 0.2 ms keeps a
            // high speed from spinning, and without a rate the pause is 1 ms.
            const double seconds = rate > 0 ? format_.pairsPerCall / (rate * speed) : 0.001;
            // Waiting on the condition instead of sleeping lets a stop or a vanish cut the pause
            // short.
            changed_.wait_for(guard, std::chrono::duration<double>(std::max(seconds, 0.0002)),
                              [&] { return h->stopping || h->vanished; });
        }
    }
    h->streaming = false;
    liveThreads_.fetch_sub(1);
}

} // namespace vc::test
