// A stand-in for an external driver program, started by RTLTCPRadio as
// "fake_driver Run <key>". It opens the block and queues the key names, sends
// ready, takes the settings (which pick its behaviour) until the start
// command, streams blocks through the semaphores, and answers stop with its
// type-1 settings and the finished notice. Everything it got goes to
// $FAKE_DRIVER_JOURNAL/<key>.journal, one line each.
//
// Behaviour settings: format=N, rate=N, pairs=N, tone=A (I = A cos, Q = A sin
// at 1/16 of the rate), peaks=a/b/... (I = a in block 0, b in block 1, ...,
// the last from then on; Q = 0), silence (no blocks), exit=N (exit 3 after n
// blocks), noread (stops reading its queue; exits 1.5 s after the radio's
// active byte drops), odd (malformed messages before ready and at stop),
// stdout=N (N megabytes on standard output first), reply=T (a type-1 reply at
// stop; several allowed), fast (no pacing), cycles=x (the tone's cycles per sample).
#include <unistd.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "radios/extdriver/ext_driver_layout.h"

namespace bip = boost::interprocess;
using namespace vc;

namespace {

std::ofstream journal;

// std::endl flushes each line, so the test sees it while the driver runs and std::_Exit loses
// nothing.
void note(const std::string& line)
{
    journal << line << std::endl;
}

// Boost's timed waits take an absolute UTC time, not a duration.
boost::posix_time::ptime after(int ms)
{
    return boost::posix_time::microsec_clock::universal_time() + boost::posix_time::milliseconds(ms);
}

// What the driver does when no setting says otherwise. Format 7 writes floats and any other number
// 16-bit integers; a negative exitAfter means no early exit.
struct behaviour {
    int format = 3;
    int rate = 2400000;
    int pairs = 16384;
    double tone = 1000.0;
    double cycles = 1.0 / 16.0;
    std::vector<double> peaks;
    bool silence = false;
    long exitAfter = -1;
    bool noread = false;
    bool odd = false;
    long stdoutMb = 0;
    std::vector<std::string> replies;
    bool fast = false;
};

// Called once for each setting message, so the behaviour builds up: a repeated key replaces its
// value, except peaks and reply, which add to their lists. Unknown keys are ignored.
void apply(behaviour& b, const std::string& s)
{
    const auto eq = s.find('=');
    // Without an equals sign eq is npos, and substr then takes the whole string, as for "silence".
    const std::string k = s.substr(0, eq);
    const std::string v = eq == std::string::npos ? "" : s.substr(eq + 1);
    if (k == "format") b.format = std::atoi(v.c_str());
    else if (k == "rate") b.rate = std::atoi(v.c_str());
    else if (k == "pairs") b.pairs = std::atoi(v.c_str());
    else if (k == "tone") b.tone = std::atof(v.c_str());
    else if (k == "cycles") b.cycles = std::atof(v.c_str());
    else if (k == "peaks") {
        std::size_t from = 0;
        // For "100/200" the first slash is at 3, giving 100; from becomes 4, no slash follows, and
        // the rest gives 200. An empty value still adds one peak of 0.
        while (from <= v.size()) {
            const auto slash = v.find('/', from);
            b.peaks.push_back(std::atof(v.substr(from, slash - from).c_str()));
            if (slash == std::string::npos) break;
            from = slash + 1;
        }
    } else if (k == "silence") b.silence = true;
    else if (k == "exit") b.exitAfter = std::atol(v.c_str());
    else if (k == "noread") b.noread = true;
    else if (k == "odd") b.odd = true;
    else if (k == "stdout") b.stdoutMb = std::atol(v.c_str());
    else if (k == "reply") b.replies.push_back(v);
    else if (k == "fast") b.fast = true;
}

void sendNotice(bip::message_queue& q, int type, int code, const std::string& text = {})
{
    ExtDriverMessage m{};
    m.type = type;
    m.code = code;
    // Copies through "%s" so that a percent sign in the text stays plain text; a text too long for
    // the field is cut and still terminated.
    std::snprintf(m.text, sizeof m.text, "%s", text.c_str());
    q.send(&m, sizeof m, 1);
}

void sendOdd(bip::message_queue& q)
{
    // Three bytes cannot hold even the 4-byte type.
    const unsigned char shortOne[3] = {1, 0, 0};
    q.send(shortOne, sizeof shortOne, 1);
    const ExtDriverCommandMessage bare{1, 0}; // a type-1 reply with no text at all
    q.send(&bare, sizeof bare, 1);
    ExtDriverMessage unterminated{};
    unterminated.type = 1;
    std::memset(unterminated.text, 'u', sizeof unterminated.text);
    q.send(&unterminated, sizeof unterminated, 1);
    sendNotice(q, 9, 9, "unknown");
}

void fill(const behaviour& b, unsigned char* block, std::uint64_t n, std::uint64_t& phase)
{
    // The index stops at the last entry: with peaks 100/200, block 0 gets 100 and block 1 and
    // later get 200.
    const double peak = b.peaks.empty() ? 0.0 : b.peaks[std::min<std::size_t>(n, b.peaks.size() - 1)];
    for (int k = 0; k < b.pairs; ++k, ++phase) {
        const double w = 2.0 * M_PI * std::fmod(b.cycles * static_cast<double>(phase), 1.0);
        const double i = b.peaks.empty() ? b.tone * std::cos(w) : peak;
        const double q = b.peaks.empty() ? b.tone * std::sin(w) : 0.0;
        if (b.format == 7) {
            auto* f = reinterpret_cast<float*>(block);
            f[2 * k] = static_cast<float>(i);
            f[2 * k + 1] = static_cast<float>(q);
        } else {
            auto* s = reinterpret_cast<std::int16_t*>(block);
            s[2 * k] = static_cast<std::int16_t>(std::lrint(i));
            s[2 * k + 1] = static_cast<std::int16_t>(std::lrint(q));
        }
    }
}

} // namespace

// The exit code tells how the run ended: 2 for wrong arguments, 1 for an exception, 3 for the exit
// setting, and 0 after a stop or at the end of noread.
int main(int argc, char** argv)
{
    const char* folder = std::getenv("FAKE_DRIVER_JOURNAL");
    const std::string key = argc > 2 ? argv[2] : "nokey";
    journal.open(std::string(folder != nullptr ? folder : "/tmp") + "/" + key + ".journal", std::ios::app);
    std::string args = "argv " + std::to_string(argc);
    for (int i = 0; i < argc; ++i) args += std::string(i == 0 ? " " : "|") + argv[i];
    // Noted before the check, so a wrong call leaves its arguments in the journal too.
    note(args);
    if (argc != 3 || std::string(argv[1]) != "Run") return 2;
    try {
        // open_only requires the radio to have made the block and both queues before it starts
        // this program; a missing one throws and ends in the catch below.
        bip::shared_memory_object memory(bip::open_only, key.c_str(), bip::read_write);
        bip::mapped_region region(memory, bip::read_write);
        auto* base = static_cast<unsigned char*>(region.get_address());
        auto* header = reinterpret_cast<ExtDriverBlock*>(base);
        // The radio changes fields such as active from another process, so reads go through
        // volatile to fetch the value anew in the loop.
        volatile ExtDriverBlock* fields = header;
        bip::message_queue toRadio(bip::open_only, (key + "mq").c_str());
        bip::message_queue fromRadio(bip::open_only, (key + "mqdr").c_str());
        // Takes the counts as raw 4-byte numbers at the start of the block, before this program
        // has used a semaphore.
        std::uint32_t counts[3];
        std::memcpy(counts, base, sizeof counts);
        note("semaphores " + std::to_string(counts[0]) + " " + std::to_string(counts[1]) + " " + std::to_string(counts[2]));
        note("header " + std::to_string(fields->active) + " " + std::to_string(fields->sampleFormat) + " " +
             std::to_string(fields->loFrequency) + " " + std::to_string(fields->reserved4));

        // The settings pick the behaviour; they come after ready, so odd
        // messages before ready come from the environment's hint.
        if (std::getenv("FAKE_DRIVER_ODD_BEFORE_READY") != nullptr) sendOdd(toRadio);
        // Type 0 with code 0 is also what the finished notice sends; its place in the exchange
        // tells the two apart.
        sendNotice(toRadio, 0, 0);
        behaviour b;
        for (;;) {
            // Boost refuses to receive into a buffer smaller than the queue's largest message,
            // whatever size arrives.
            alignas(8) unsigned char buffer[extDriverQueueMessageBytes];
            std::size_t got = 0;
            unsigned int priority = 0;
            fromRadio.receive(buffer, sizeof buffer, got, priority);
            std::int32_t type = 0;
            std::memcpy(&type, buffer, 4);
            // The size must match exactly, so the copy below takes no bytes that did not arrive.
            if (type == 2 && got == sizeof(ExtDriverSettingMessage)) {
                ExtDriverSettingMessage m{};
                std::memcpy(&m, buffer, sizeof m);
                m.text[sizeof m.text - 1] = 0;
                note("setting " + std::to_string(m.index) + " " + m.text);
                apply(b, m.text);
            } else if (type == 0 && got == sizeof(ExtDriverCommandMessage)) {
                ExtDriverCommandMessage m{};
                std::memcpy(&m, buffer, sizeof m);
                note("command " + std::to_string(m.code));
                if (m.code == 1) break;
                // A stop can overtake the start; the driver then answers finished and leaves
                // without streaming.
                if (m.code == 4) {
                    sendNotice(toRadio, 0, 0);
                    note("finished before start");
                    return 0;
                }
            } else {
                note("message of " + std::to_string(got) + " bytes");
            }
        }
        // startStreaming in the fixture waits for this line, as it shows that the start command
        // was taken.
        note("lo " + std::to_string(fields->loFrequency));
        // If standard output is a pipe that nobody empties, this blocks and the first block is not
        // sent.
        for (long mb = 0; mb < b.stdoutMb; ++mb) {
            static const std::string chunk(1 << 20, 'o');
            std::fwrite(chunk.data(), 1, chunk.size(), stdout);
        }
        std::fflush(stdout);

        // Written before the first block is posted, so a reader woken by filledSem finds them set.
        fields->sampleFormat = b.format;
        fields->sampleRate = b.rate;
        fields->pairsPerBlock = b.pairs;
        std::uint64_t sent = 0;
        std::uint64_t phase = 0;
        bool paused = false;
        bool stopping = false;
        while (!stopping) {
            // Commands stay in the queue and fill it up, so the end is seen through the active
            // byte instead. The extra 1.5 s keep the process alive beyond the radio's stop.
            if (b.noread) {
                if (fields->active == 0) {
                    note("active 0");
                    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                    return 0;
                }
            } else {
                alignas(8) unsigned char buffer[extDriverQueueMessageBytes];
                std::size_t got = 0;
                unsigned int priority = 0;
                // Empties the queue without waiting, so commands do not hold up the blocks. Code 4
                // stops, 11 pauses and 1 resumes; others are just journaled.
                while (fromRadio.try_receive(buffer, sizeof buffer, got, priority)) {
                    ExtDriverCommandMessage m{};
                    std::memcpy(&m, buffer, sizeof m);
                    note("command " + std::to_string(m.code));
                    if (m.code == 4) stopping = true;
                    if (m.code == 11) paused = true;
                    if (m.code == 1) paused = false;
                }
                if (stopping) break;
            }
            if (b.silence || paused) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // Waits at most 50 ms for a free block, then goes round again, so a stop is still read
            // when the radio frees nothing.
            if (!header->freeSem.timed_wait(after(50))) continue;
            // The lock is taken after a free block is found, so it is not held while waiting for
            // room. filledSem is posted last, once the samples are in place.
            header->lockSem.wait();
            fill(b, base + extDriverBlockOffset(static_cast<int>(sent % extDriverBlocks)), sent, phase);
            header->lockSem.post();
            header->filledSem.post();
            ++sent;
            if (b.exitAfter >= 0 && static_cast<long>(sent) >= b.exitAfter) {
                note("exit after " + std::to_string(sent));
                // Ends at once, with no finished notice and no destructors run, much as a crash
                // would.
                std::_Exit(3);
            }
            // Sleeps for the length of one block: 16384 pairs at 2400000 a second give 6826
            // microseconds. The LL constant keeps the product in 64 bits, and max avoids dividing
            // by zero.
            if (!b.fast)
                std::this_thread::sleep_for(std::chrono::microseconds(1000000LL * b.pairs / std::max(1, b.rate)));
        }
        note("stop at " + std::to_string(sent) + " active " + std::to_string(fields->active));
        if (b.odd) sendOdd(toRadio);
        // Replies go ahead of the finished notice, which closes the exchange.
        for (const std::string& r : b.replies) sendNotice(toRadio, 1, 0, r);
        sendNotice(toRadio, 0, 0);
        note("finished");
    } catch (const std::exception& e) {
        note(std::string("error ") + e.what());
        return 1;
    }
    return 0;
}
