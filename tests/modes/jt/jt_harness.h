#pragma once
// A JTModDemod on a parked strand under a simulated UTC clock that advances with
// the samples handed to demodulate, so a test runs whole periods in moments.
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "modes/jt/jt_mod_demod.h"

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace vc::test {

inline std::thread parkedJtWorker(std::function<void()>) { return std::thread([] {}); }

// 100 ns ticks of a UTC date and time (fraction in ms).
inline jt::utcTicks utcAt(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<jt::utcTicks>(::timegm(&t)) * 10000000 + static_cast<jt::utcTicks>(ms) * 10000;
}

// The clock shared by every mode of a test: now = start + samples / 48000 s.
struct simulatedClock {
    jt::utcTicks start = 0;
    std::int64_t samples = 0;
    jt::utcTicks now() const { return start + samples * 10000000 / 48000; }
    jt::utcClock reader() { return [this] { return now(); }; }
};

struct jtBench {
    sothreadPool pool{1, &parkedJtWorker};
    std::shared_ptr<syncTask> global = std::make_shared<syncTask>(&pool);
    simulatedClock clock;

    std::shared_ptr<JTModDemod> mode()
    {
        auto m = std::make_shared<JTModDemod>(global);
        m->setClock(clock.reader());
        return m;
    }
};

} // namespace vc::test
