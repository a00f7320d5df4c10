/*
 * Hands jobs from any thread to whoever pops, under one lock.
 */
#include "core/audio/audio_job_queue.h"

namespace vc {

bool audioJobQueue::push(job work)
{
    {
        std::lock_guard guard(lock_);
        if (shut_) return false;
        jobs_.push_back(std::move(work));
    }
    ready_.notify_one();
    return true;
}

audioJobQueue::job audioJobQueue::pop()
{
    std::unique_lock guard(lock_);
    // The predicate covers spurious wake-ups and jobs pushed before the wait began.
    ready_.wait(guard, [this] { return !jobs_.empty(); });
    job work = std::move(jobs_.front());
    jobs_.pop_front();
    return work;
}

void audioJobQueue::shut()
{
    std::lock_guard guard(lock_);
    shut_ = true;
}

} // namespace vc
