#pragma once
// The engine's one worker pool: the workers that run every strand, the job queue
// through which a strand asks for a worker, and the two notice queues the front
// end drains on its own thread (property values, events and echoes through
// getUpdates; spectra, IQ and audio blocks through getRenderUpdates).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "frame/objects/as_task.h"
#include "frame/objects/mpsc_queue.h"
#include "frame/runtime/job_queue.h"

namespace vc {

class asyncObject;

class sothreadPool {
public:
    // Notices each producer thread may have waiting.
    static constexpr std::uint32_t updateCapacity = 65536;
    static constexpr std::uint32_t renderCapacity = 64;
    static constexpr unsigned maxWorkers = 20;

    using ThreadStarter = std::function<std::thread(std::function<void()>)>;

    // min(hardware threads, 20) workers.
    sothreadPool();
    // An exact worker count on plain threads.
    explicit sothreadPool(unsigned workers);
    // For tests: an exact worker count and a way to start them. If a worker cannot
    // be started, the ones already running are wound down and joined, and the
    // failure propagates.
    sothreadPool(unsigned workers, ThreadStarter start);
    // Stops and joins the workers; work still queued then is destroyed unrun,
    // and with it whatever its items held.
    ~sothreadPool();
    sothreadPool(const sothreadPool&) = delete;
    sothreadPool& operator=(const sothreadPool&) = delete;

    static unsigned defaultWorkerCount();

    // Any thread: hands a strand's owner to the workers.
    bool post(std::shared_ptr<asyncObject> job);

    bool queueUpdate(asTask task) { return updates_.push(std::move(task)); }
    bool queueRenderUpdate(asTask task) { return renders_.push(std::move(task)); }

    // The notice pumps; each has one consumer thread at a time (the front end's).
    void runUpdates();
    void runRenderUpdates();

    std::size_t workerCount() const noexcept { return workers_.size(); }

private:
    void worker();
    void stopWorkers();

    std::atomic<bool> stop_{false};
    std::vector<std::thread> workers_;
    jobQueue jobs_{192};
    mpscQueue<asTask, updateCapacity> updates_;
    mpscQueue<asTask, renderCapacity> renders_;
};

} // namespace vc
