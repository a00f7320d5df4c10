#pragma once
// Both Airspy libraries end their transfer threads on a USB error without a word
// to the radio. A watch ticks once a period on the engine's network thread and
// posts the radio's own check onto the radio's strand, where the device handle
// lives; the check asks the library whether it still streams.
//
// Threads: start and stop from any thread; every timer operation runs on the
// network thread. The watch holds the radio only weakly, so it never keeps a
// released radio alive, and a tick after stop posts nothing.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/steady_timer.hpp>

#include "frame/objects/async_object.h"

namespace vc {

class streamWatch : public std::enable_shared_from_this<streamWatch> {
public:
    // `check` runs on `owner`'s strand once per `period` until stop.
    static std::shared_ptr<streamWatch> start(std::weak_ptr<asyncObject> owner, std::function<void()> check,
                                              std::chrono::milliseconds period);
    void stop();

    // Use start().
    streamWatch(std::weak_ptr<asyncObject> owner, std::function<void()> check, std::chrono::milliseconds period);

private:
    void arm();
    void tick();

    std::weak_ptr<asyncObject> owner_;
    std::function<void()> check_;
    std::chrono::milliseconds period_;
    boost::asio::steady_timer timer_;
    std::atomic<bool> stopped_{false};
};

} // namespace vc
