// The comms thread of RTLTCPRadio: the shared memory and queues, the driver's
// start and end, and the main loop that turns filled blocks into receiver 0's
// stream.
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/permissions.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <optional>

#include "dsp/resample/split_rate_ratio.h"
#include "frame/runtime/engine_log.h"
#include "platform/child_process.h"
#include "platform/threading.h"
#include "radios/extdriver/driver_launch.h"
#include "radios/extdriver/ext_driver_converters.h"
#include "radios/extdriver/ext_driver_layout.h"
#include "radios/extdriver/rtl_tcp_radio.h"

namespace vc {

namespace bip = boost::interprocess;

namespace {

using clock = std::chrono::steady_clock;
// Each expiry of this wait is also the moment at which the driver's exit is looked for.
constexpr int readyWaitMs = 500;
constexpr int blockWaitMs = 200;
constexpr int sendWaitMs = 200;
constexpr int finishedWaitMs = 200;
// From the stop command to the driver's end, everything included.
constexpr auto stopBudget = std::chrono::milliseconds(800);
constexpr auto dropLogInterval = std::chrono::seconds(1);

// The Boost.Interprocess timed calls take an absolute deadline in UTC, not a duration.
boost::posix_time::ptime after(int ms)
{
    return boost::posix_time::microsec_clock::universal_time() + boost::posix_time::milliseconds(ms);
}

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

} // namespace

// All that one driver run owns; it lives on the comms thread's stack. The optionals are filled in
// order by runSession, so after a failure half way the later ones are empty and finish can still
// release the rest. send and receive need both queues, which exist before pid can become positive.
struct RTLTCPRadio::session {
    std::string key;
    std::string exe;
    std::string commandLine;
    std::optional<bip::shared_memory_object> memory;
    std::optional<bip::mapped_region> region;
    std::optional<bip::message_queue> fromDriver;
    std::optional<bip::message_queue> toDriver;
    // The driver writes the fields at any time: they are read afresh through
    // `header`; the semaphores are atomic counts of their own, used through `sems`.
    volatile ExtDriverBlock* header = nullptr;
    ExtDriverBlock* sems = nullptr;
    const unsigned char* blocks = nullptr;
    // Positive while the child still has to be waited for; -1 before the start and once it has
    // been reaped or handed to reapLater.
    int pid = -1;
    // The control states last told to the driver, so that only changes are sent.
    bool lastGui = true;
    bool lastPause = false;
    // The sample value that counts as full scale: 128 or 32768 for 16-bit blocks, 1 for float
    // blocks.
    double divisor = 128.0;
    // Blocks taken since the start; its remainder by the block count is the next ring slot, so it
    // must advance once for each block given back.
    std::uint64_t consumed = 0;
    std::int64_t samplesSinceReport = 0;
    double maxLevel = 0.0;
    std::uint64_t drops = 0;
    std::uint64_t dropsLogged = 0;
    clock::time_point lastDropLog{};
    std::uint64_t malformed = 0;
    bool driverGone = false;
    // The driver's ready notice came (before it, a type-0 code-0 is that notice, not the finished one).
    bool ready = false;

    std::string memoryName() const { return key; }
    std::string fromName() const { return key + "mq"; }
    std::string toName() const { return key + "mqdr"; }

    // A send the driver does not take within 200 ms is dropped: a driver that
    // stopped reading must not hold the radio's stop for good.
    void send(const void* message, std::size_t size)
    {
        if (toDriver->timed_send(message, size, 1, after(sendWaitMs))) return;
        ++drops;
        const auto now = clock::now();
        // The first drop is logged at once, later ones at most once a second; the number logged is
        // the running total.
        if (dropsLogged == 0 || now - lastDropLog >= dropLogInterval) {
            engineLog().error("extio driver queue full, {} messages dropped", drops);
            dropsLogged = drops;
            lastDropLog = now;
        }
    }
    void command(extDriverCommand code)
    {
        const ExtDriverCommandMessage m{0, static_cast<std::int32_t>(code)};
        send(&m, sizeof m);
    }
    // What the driver sent within `ms`; nothing on a time-out or a message the
    // radio cannot read (logged).
    std::optional<extDriverNotice> receive(int ms, bool& timedOut)
    {
        alignas(8) unsigned char buffer[extDriverQueueMessageBytes];
        std::size_t received = 0;
        unsigned int priority = 0;
        // The buffer is as large as the queue's message size, because Boost throws if it is
        // smaller.
        timedOut = !fromDriver->timed_receive(buffer, sizeof buffer, received, priority, after(ms));
        if (timedOut) return std::nullopt;
        std::optional<extDriverNotice> n = readDriverMessage(buffer, received);
        // The count rises only for unreadable messages, and logging stops after ten.
        if (!n && ++malformed <= 10) engineLog().error("extio driver message of {} bytes ignored", received);
        return n;
    }
    bool driverEnded()
    {
        int status = 0;
        if (pid <= 0 || !platform::childEnded(pid, &status)) return false;
        engineLog().error("extio driver exited {}", platform::describeWaitStatus(status));
        // Cleared so that no later step waits for a process that has already ended.
        pid = -1;
        driverGone = true;
        return true;
    }
};

// Receiver 0's frequency times the calibration, truncated to whole Hz: a product of 1.5 gives 1. A
// missing receiver or a product that is not positive gives 0.
std::uint64_t RTLTCPRadio::loFrequency() const
{
    const hwReceiver* r = receivers.find(0);
    const double f = r != nullptr ? static_cast<double>(r->frequency.load()) : 0.0;
    const double v = std::trunc(f * finiteOr(frequencyCalibration.get(), 1.0));
    if (!(v > 0.0)) return 0;
    // As a double this literal is 2^64 itself, so the test catches every value the cast below
    // could not hold.
    if (v >= 18446744073709551615.0) return ~std::uint64_t{0};
    return static_cast<std::uint64_t>(v);
}

// Runs one session from start to release: runSession, then stopDriver if the child is still alive,
// then finish in every case. The first two are guarded separately, so an exception in one neither
// skips the clean-up nor leaves the thread, which would end the process.
void RTLTCPRadio::commsThread(std::string exe, std::string key)
{
    platform::ProAudioRegistration scheduling;
    engineLog().info("extio comms thread started");
    session s;
    s.key = std::move(key);
    s.exe = std::move(exe);
    auto guarded = [](auto&& step) {
        try {
            step();
        } catch (const std::exception& e) {
            engineLog().error("exe driver stop {} ", e.what());
        } catch (...) {
            engineLog().error("exe driver stop ??");
        }
    };
    guarded([&] { runSession(s); });
    // Whatever ended the session, a driver that still runs is told to stop.
    if (s.pid > 0 && !s.driverGone) guarded([&] { stopDriver(s); });
    finish(s);
    engineLog().info("extio exit driver thread");
}

void RTLTCPRadio::runSession(session& s)
{
    const std::string& exe = s.exe;
    // Readable and writable by this user alone: the blocks carry what the station hears.
    const bip::permissions own(0600);
    // An object left over under the same key would make create_only throw, so the name is removed
    // first.
    bip::shared_memory_object::remove(s.memoryName().c_str());
    s.memory.emplace(bip::create_only, s.memoryName().c_str(), bip::read_write, own);
    // A new shared memory object has no size; it must be given one before it can be mapped.
    s.memory->truncate(static_cast<bip::offset_t>(extDriverSharedBytes));
    s.region.emplace(*s.memory, bip::read_write);
    auto* base = static_cast<unsigned char*>(s.region->get_address());
    // Clearing comes before the semaphores are built, as it would wipe their counts afterwards.
    std::memset(base, 0, extDriverHeaderBytes);
    auto* header = reinterpret_cast<ExtDriverBlock*>(base);
    // The ring starts empty: the lock is open, all blocks are free and none is filled. For each
    // block the main loop takes one count from filledSem and gives one back to freeSem.
    new (&header->lockSem) extDriverSemaphore(1);
    new (&header->freeSem) extDriverSemaphore(extDriverBlocks);
    new (&header->filledSem) extDriverSemaphore(0);
    // These fields are set before the child is launched, so it finds them in place; the frequency
    // is replaced by the radio's own once the driver is ready.
    header->active = 1;
    header->sampleFormat = 3;
    header->loFrequency = 50000000;
    header->reserved4 = 1;
    s.header = header;
    s.sems = header;
    s.blocks = base;

    // Both queues are made before the child starts, so that they exist when it looks for them.
    bip::message_queue::remove(s.fromName().c_str());
    bip::message_queue::remove(s.toName().c_str());
    s.fromDriver.emplace(bip::create_only, s.fromName().c_str(), extDriverQueueMessages, extDriverQueueMessageBytes, own);
    s.toDriver.emplace(bip::create_only, s.toName().c_str(), extDriverQueueMessages, extDriverQueueMessageBytes, own);

    // For the log only; the child gets its arguments as a separate list.
    s.commandLine = exe + " Run " + s.key;
    std::string why;
    s.pid = platform::startChild(driverArguments(exe, s.key), &why);
    // With a negative pid commsThread skips stopDriver, and finish still removes the memory and
    // the queues.
    if (s.pid < 0) {
        engineLog().info("extio failed running {}", s.commandLine);
        engineLog().error("extio start: {}", why);
        return;
    }
    driverPid_ = s.pid;
    engineLog().info("extio running {}", s.commandLine);

    // Other notices are passed over until the ready one comes. The driver's exit is looked for
    // only on a time-out, so notices it queued before ending are read first.
    while (running_.load() && !s.ready) {
        bool timedOut = false;
        const std::optional<extDriverNotice> n = s.receive(readyWaitMs, timedOut);
        if (timedOut && s.driverEnded()) return;
        if (n && n->type == 0 && n->code == 0) s.ready = true;
    }
    // The radio was stopped while waiting; the child may still run, and commsThread then stops it.
    if (!s.ready) return;
    engineLog().info("extio radio ready");

    // The frequency and the settings go ahead of the start command, so streaming begins with them.
    s.header->loFrequency = loFrequency();
    const std::vector<std::string> pieces = splitDeviceSettings(DeviceSettings.get());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].size() > extDriverSettingMaxBytes) {
            engineLog().error("extio setting {} of {} bytes refused: at most {}", i, pieces[i].size(),
                              extDriverSettingMaxBytes);
            // A refused piece still uses up its index: if the middle one of three is too long,
            // indexes 0 and 2 are sent.
            continue;
        }
        // Zeroed, so that the text after a shorter piece is all zero bytes.
        ExtDriverSettingMessage m{};
        m.type = 2;
        m.index = static_cast<std::int32_t>(i);
        std::memcpy(m.text, pieces[i].data(), pieces[i].size());
        s.send(&m, sizeof m);
    }
    s.command(extDriverCommand::start);
    if (s.header->sampleFormat == 7) s.divisor = 1.0;
    engineLog().info("extio start sent");
    s.lastGui = true;
    s.lastPause = false;

    // Called before each block and after each expired wait, so a control change is noticed even
    // while no blocks arrive. The showGui command is the same for both directions, and leaving a
    // pause sends start again.
    auto followControls = [&] {
        if (const bool gui = ShowGui.get(); gui != s.lastGui) {
            s.lastGui = gui;
            s.command(extDriverCommand::showGui);
        }
        if (const bool pause = Pause.get(); pause != s.lastPause) {
            s.lastPause = pause;
            s.command(pause ? extDriverCommand::pause : extDriverCommand::start);
        }
    };
    // False when the radio stops or the driver has gone.
    auto wait = [&](extDriverSemaphore& sem) {
        // Waits in slices of 200 ms so that a stop or the driver's exit is noticed. On true the
        // caller holds one count of the semaphore and has to post for it.
        for (;;) {
            if (sem.timed_wait(after(blockWaitMs))) return true;
            if (!running_.load() || s.driverEnded()) return false;
            s.command(extDriverCommand::refresh);
            followControls();
        }
    };

    while (running_.load()) {
        followControls();
        if (!wait(s.sems->filledSem)) break;
        if (!wait(s.sems->lockSem)) {
            // The block was not consumed, so its count goes back.
            s.sems->filledSem.post();
            break;
        }
        const int b = static_cast<int>(s.consumed % extDriverBlocks);
        // The header is read once under the lock, so that format, rate and pair count are used as
        // one set for this block.
        const extDriverStream stream = readDriverHeader(*s.header);
        // A driver may write its format only once it streams: float blocks are
        // never divided as 16-bit ones, nor 16-bit ones left undivided.
        if (stream.format == 7) s.divisor = 1.0;
        else if (stream.format == 3 && s.divisor == 1.0) s.divisor = 128.0;
        // Full scale becomes 1/50 in either format: 128 / 128 / 50 = 0.02, as is 1 / 1 / 50,
        // before the level calibration.
        const auto gain =
            static_cast<float>(1.0 / s.divisor / 50.0 * finiteOr(rxLevelCalibration.get(), 1.0));
        hwReceiver& r = receivers[0];
        if (stream.sampleRate > 0 && stream.sampleRate != r.sampleRate.load()) {
            std::int32_t L = 0;
            std::int32_t M = 0;
            splitRateRatio(stream.sampleRate, 384000, L, M);
            // Holds M to at most 31250 (12000000000 / 384000), in 64 bits because the product can
            // pass the 32-bit range. A refused rate leaves the receiver's rate as it was, so the
            // equality test below keeps such blocks out of the stream.
            if (static_cast<std::int64_t>(M) * 384000 <= 12000000000LL) {
                r.sampleRate = stream.sampleRate;
                engineLog().info("extio samplerate {} {} {}", L, M, stream.sampleRate);
            } else {
                engineLog().error("extio samplerate not supported {} {} {}", L, M, stream.sampleRate);
            }
        }
        const unsigned char* block = s.blocks + extDriverBlockOffset(b);
        // A radio being destroyed can no longer post blocks or notices.
        const bool deliver = !closing_.load();
        // A block that fails this test is still handed back and counted below; otherwise the ring
        // would run out of free blocks.
        if (deliver && r.sampleRate.load() == stream.sampleRate && (stream.format == 3 || stream.format == 7)) {
            double peak = 0.0;
            if (stream.format == 3) {
                int16PairFiller filler(reinterpret_cast<const std::int16_t*>(block), gain);
                fillRxBuffer([&filler](complexf* out, std::int32_t n) { filler(out, n); }, stream.pairs, 0);
                peak = filler.peak();
                // A peak of exactly 128 keeps the small scale; anything above moves to 32768,
                // which then holds while the format stays 3. A peak of 4000 is reported as 4000 /
                // 32768 = 0.122. The gain was worked out earlier, so it follows with the next
                // block.
                if (peak > s.divisor && s.divisor == 128.0) s.divisor = 32768.0;
            } else {
                floatPairFiller filler(reinterpret_cast<const float*>(block), gain);
                fillRxBuffer([&filler](complexf* out, std::int32_t n) { filler(out, n); }, stream.pairs, 0);
                peak = filler.peak();
            }
            s.maxLevel = std::max(s.maxLevel, peak / s.divisor);
        }
        // Compared at each block while the lock is held, so a retune reaches the header with the
        // next block and the refresh tells the driver of it.
        if (const std::uint64_t lo = loFrequency(); lo != s.header->loFrequency) {
            s.header->loFrequency = lo;
            s.command(extDriverCommand::refresh);
        }
        s.sems->lockSem.post();
        s.sems->freeSem.post();
        ++s.consumed;
        s.samplesSinceReport += stream.pairs;
        const std::int32_t rate = r.sampleRate.load();
        // Integer milliseconds must exceed 200, so a report needs 201: at 2400000 S/s that is
        // 482400 pairs.
        if (rate > 0 && s.samplesSinceReport * 1000 / rate > 200) {
            if (deliver) adcPeak.set(s.maxLevel, true);
            s.maxLevel = 0.0;
            s.samplesSinceReport = 0;
            s.command(extDriverCommand::refresh);
        }
    }
}

// Ends the driver within a single deadline shared by the stop command, the collection of its
// settings and the wait for its exit, so a slow step leaves less time for the next.
void RTLTCPRadio::stopDriver(session& s)
{
    const auto stopEnd = clock::now() + stopBudget;
    s.header->active = 0;
    s.command(extDriverCommand::stop);
    std::string collected;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stopEnd - clock::now()).count();
        if (left <= 0) break;
        bool timedOut = false;
        const std::optional<extDriverNotice> n = s.receive(static_cast<int>(std::min<long>(left, finishedWaitMs)), timedOut);
        // A quiet 200 ms, or less if the budget is nearly spent, ends the collection without a
        // finished notice.
        if (timedOut) break;
        if (!n) continue;
        if (n->type == 0 && n->code == 0) {
            // When the radio stops before the driver was ready, the first such notice is the late
            // ready one; the loop goes on for the finished one.
            if (!s.ready) {
                s.ready = true;
                continue;
            }
            engineLog().info("extio radio finished");
            break;
        }
        if (n->type == 1) {
            // Joins the pieces as splitDeviceSettings takes them apart, so "a" and "b" are stored
            // as "a,b" and sent as two pieces at the next start.
            if (!collected.empty()) collected += ",";
            collected += n->text;
        }
    }
    // A driver that sends no settings leaves the stored text alone, and an unchanged text is not
    // set again.
    if (!collected.empty() && collected != DeviceSettings.get()) DeviceSettings.set(collected, !closing_.load());
    if (s.pid > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stopEnd - clock::now());
        // A spent budget gives a wait of 0 ms; a child still running is then left to reapLater so
        // that the radio's stop does not hang on it.
        if (!platform::waitChild(s.pid, std::max(left, std::chrono::milliseconds(0)))) {
            engineLog().info("extio driver {} still running, reaped when it ends", s.pid);
            platform::reapLater(s.pid);
        }
        s.pid = -1;
    }
}

void RTLTCPRadio::finish(session& s)
{
    // A driver still running here (a failure on the way) is reaped once it ends.
    if (s.pid > 0 && !platform::childEnded(s.pid)) platform::reapLater(s.pid);
    driverPid_ = -1;
    // The handles are let go before the names are removed. Resetting an empty optional does
    // nothing, so this also serves a session that failed early; the catch keeps an error here from
    // leaving the thread.
    try {
        s.toDriver.reset();
        s.fromDriver.reset();
        s.region.reset();
        s.memory.reset();
        bip::message_queue::remove(s.fromName().c_str());
        bip::message_queue::remove(s.toName().c_str());
        bip::shared_memory_object::remove(s.memoryName().c_str());
    } catch (const std::exception& e) {
        engineLog().error("extio release {}", e.what());
    }
}

} // namespace vc
