/*
 * Runs strands on worker threads and notices on the thread that calls the pumps. A posted owner
 * waits in the job queue until a worker takes it and runs one pass of its strand; notices wait in
 * two separate queues until drained. On stop, workers are woken and joined first, then the owners
 * still queued have their strands emptied.
 */
#include "frame/runtime/thread_pool.h"

#include <algorithm>
#include <exception>

#include "frame/objects/async_object.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/dump_file.h"
#include "frame/runtime/engine_log.h"
#include "platform/threading.h"

namespace vc {

namespace {

std::thread startThread(std::function<void()> body) { return std::thread(std::move(body)); }

// Runs notices until the queue is empty, including those added meanwhile. One that throws is
// logged under `context` and the rest still run.
template <class Queue>
void drain(Queue& queue, const char* context)
{
    asTask local;
    while (queue.pop(local)) {
        try {
            local.fn();
        } catch (const std::exception& e) {
            engineLog().error("{} {}", context, e.what());
        } catch (...) {
            engineLog().error("{}", context);
        }
    }
}

} // namespace

unsigned sothreadPool::defaultWorkerCount()
{
    // hardware_concurrency() may return 0 when the count is unknown, which becomes 1 worker; 32
    // becomes 20.
    return std::clamp(std::thread::hardware_concurrency(), 1u, maxWorkers);
}

sothreadPool::sothreadPool() : sothreadPool(defaultWorkerCount()) {}

sothreadPool::sothreadPool(unsigned workers) : sothreadPool(workers, &startThread) {}

sothreadPool::sothreadPool(unsigned workers, ThreadStarter start)
{
    try {
        platform::requestTimerResolution(1);
        workers = std::clamp(workers, 1u, maxWorkers);
        while (workers_.size() < workers) workers_.push_back(start([this] { worker(); }));
    } catch (...) {
        writeDump("sothreadpool", "??");
        // The destructor does not run for a constructor that throws, and destroying a joinable
        // std::thread would terminate the process.
        stopWorkers();
        throw;
    }
}

sothreadPool::~sothreadPool() { stopWorkers(); }

void sothreadPool::stopWorkers()
{
    // Set before the wakes, so that a worker woken by one finds the flag set.
    stop_.exchange(true);
    // Workers test the flag only between jobs: wake each with an empty job.
    for (std::size_t i = 0; i < workers_.size(); ++i) jobs_.wake();
    for (auto& thread : workers_)
        if (thread.joinable()) thread.join();
    workers_.clear();
    // No worker runs what is still queued; its strands let go of it instead. A
    // strand that gets work while its items are destroyed posts itself again and
    // is let go here too.
    std::shared_ptr<asyncObject> job;
    while (jobs_.tryTake(job))
        if (job) job->strand()->dropWaiting();
}

bool sothreadPool::post(std::shared_ptr<asyncObject> job)
{
    if (jobs_.post(std::move(job))) return true;
    engineLog().error("failed to queue task");
    return false;
}

void sothreadPool::worker()
{
    platform::ProAudioRegistration registration;
    if (!registration.registered())
        engineLog().error("sothreadPool::worker() setmm priority failed {}", registration.error());
    while (!stop_.load()) {
        std::shared_ptr<asyncObject> job = jobs_.take();
        if (!job) continue;
        // The stop may have come while this worker waited in take(); the job's items are then
        // destroyed instead of run.
        if (stop_.load()) {
            job->strand()->dropWaiting();
            continue;
        }
        try {
            job->strand()->processSeqQueue(job);
        } catch (const std::exception& e) {
            engineLog().error("worker {}", e.what());
        } catch (...) {
            writeDump("worker", "??");
            engineLog().error("worker");
        }
    }
}

void sothreadPool::runUpdates() { drain(updates_, "getUpdates"); }
void sothreadPool::runRenderUpdates() { drain(renders_, "getRenderUpdates"); }

} // namespace vc
