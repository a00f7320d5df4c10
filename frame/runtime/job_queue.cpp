#include "frame/runtime/job_queue.h"

#include "platform/threading.h"

namespace vc {

jobQueue::jobQueue(std::size_t initialCapacity) : jobs_(initialCapacity) {}

bool jobQueue::post(job j)
{
    if (!jobs_.enqueue(std::move(j))) return false;
    // A read-modify-write, so that it and the poller's exchange in poll() are
    // ordered one way or the other: either the polling worker stops after this
    // and finds the job, or this post sees no poller and leaves a token.
    if (polling_.fetch_add(0, std::memory_order_acq_rel) == 0) tokens_.signal();
    return true;
}

bool jobQueue::poll(job& j)
{
    const auto deadline = std::chrono::steady_clock::now() + pollWindow;
    bool found = false;
    while (!found) {
        // The clock is read every few dozen probes: the queue probe is cheap, the clock less so.
        for (int i = 0; i < 32 && !(found = tryTake(j)); ++i) platform::cpuRelax();
        if (!found && std::chrono::steady_clock::now() >= deadline) break;
    }
    polling_.exchange(0, std::memory_order_acq_rel);
    // A post that saw this worker polling left no token: what it queued is
    // taken now, or (when more is waiting, or another consumer's dequeue in
    // flight hid it) a token wakes another worker for it.
    if (!found) found = tryTake(j);
    if (jobs_.size_approx() > 0) tokens_.signal();
    return found;
}

jobQueue::job jobQueue::take()
{
    job j;
    if (tryTake(j)) return j;
    int idle = 0;
    if (polling_.compare_exchange_strong(idle, 1, std::memory_order_relaxed) && poll(j)) return j;
    tokens_.wait();
    // A token whose job a polling worker took, or a wake(), leaves j null.
    tryTake(j);
    return j;
}

} // namespace vc
