/*
 * Runs a repeating timer on the network thread that queues a check onto the owner's strand. Each
 * tick arms the next, and the chain ends when stop is called or the owner is gone.
 */
#include "radios/airspy/stream_watch.h"

#include <boost/asio/post.hpp>

#include "frame/objects/set_item.h"
#include "frame/runtime/io_service.h"

namespace vc {

streamWatch::streamWatch(std::weak_ptr<asyncObject> owner, std::function<void()> check,
                         std::chrono::milliseconds period)
    : owner_(std::move(owner)), check_(std::move(check)), period_(period), timer_(ioService::instance().context())
{
}

std::shared_ptr<streamWatch> streamWatch::start(std::weak_ptr<asyncObject> owner, std::function<void()> check,
                                                std::chrono::milliseconds period)
{
    auto w = std::make_shared<streamWatch>(std::move(owner), std::move(check), period);
    // Arming is posted because the timer may only be touched on the network thread;
    // shared_from_this also needs the finished shared_ptr.
    boost::asio::post(ioService::instance().context(), [w] { w->arm(); });
    return w;
}

void streamWatch::stop()
{
    stopped_.store(true);
    boost::asio::post(ioService::instance().context(), [w = shared_from_this()] { w->timer_.cancel(); });
}

void streamWatch::arm()
{
    if (stopped_.load()) return;
    timer_.expires_after(period_);
    // The handler's own reference keeps the watch alive while a wait is pending.
    timer_.async_wait([w = shared_from_this()](const boost::system::error_code& e) {
        if (!e) w->tick();
    });
}

void streamWatch::tick()
{
    if (stopped_.load()) return;
    const std::shared_ptr<asyncObject> o = owner_.lock();
    if (!o) return;
    o->queueSeq(setItem([w = shared_from_this()] {
        // Tested again because stop can come between the tick and the strand reaching this item.
        if (!w->stopped_.load()) w->check_();
    }, "streamWatch.check"));
    arm();
}

} // namespace vc
