#pragma once
// The pool's job queue: the owners of strands that have work, handed from any
// thread to the workers.
//
// A worker that runs dry does not go to sleep at once: one of them (at most one
// at a time) keeps polling the queue for a short window after the last job, so
// a job posted in that window costs the poster a queue push and nothing else.
// Only when no worker is polling does a post wake a sleeping worker through the
// semaphore, a system call. A front end dragging a slider sends sets faster
// than the window closes, so its thread seldom pays for a wake; an idle engine
// still sleeps, since polling ends one window after the last job.
#include <atomic>
#include <chrono>
#include <memory>

#include <concurrentqueue/concurrentqueue.h>
#include <concurrentqueue/lightweightsemaphore.h>

namespace vc {

class asyncObject;

class jobQueue {
public:
    using job = std::shared_ptr<asyncObject>;

    // How long a dry worker polls before it sleeps.
    static constexpr std::chrono::microseconds pollWindow{250};
    // Spins of the semaphore's own short wait before it blocks in the kernel.
    static constexpr int semaphoreSpins = 1000;

    explicit jobQueue(std::size_t initialCapacity);

    // Any thread. False when the queue could not take the job (out of memory).
    bool post(job j);

    // Workers: the next job; blocks (polling first, then sleeping) until there
    // is one or wake() is called. A null job means woken with nothing to do.
    job take();

    // Wakes one sleeping worker with no job (the pool's stop).
    void wake() { tokens_.signal(); }

    // Any consumer: the next job without waiting; false when none is queued
    // (the pool's stop takes what the workers left this way).
    bool tryTake(job& j) { return jobs_.try_dequeue(j); }

private:
    bool poll(job& j);

    moodycamel::ConcurrentQueue<job> jobs_;
    // One token per post made while no worker polled, and per wake().
    moodycamel::LightweightSemaphore tokens_{0, semaphoreSpins};
    // 1 while a worker polls; a post seen by a polling worker needs no token.
    alignas(64) std::atomic<int> polling_{0};
};

} // namespace vc
