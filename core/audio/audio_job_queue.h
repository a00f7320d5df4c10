#pragma once
// The provider's job queue: one FIFO for every thread that queues, so stream
// requests run in the order they were made (an open queued after a close from
// another thread never overtakes it). It is not on a sound callback path: a
// lock is fine here.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace vc {

class audioJobQueue {
public:
    using job = std::function<void()>;

    // False, and the job is dropped, once the queue has been shut.
    bool push(job work);
    // The oldest job, waiting for one.
    job pop();
    // Refuses every later push; jobs already queued stay poppable.
    void shut();

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<job> jobs_;
    bool shut_ = false;
};

} // namespace vc
