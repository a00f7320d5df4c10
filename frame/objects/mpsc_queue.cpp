#include "frame/objects/mpsc_queue.h"

namespace vc::detail {

namespace {

struct ThreadClaims {
    std::vector<std::shared_ptr<ProducerClaim>> claims;
    ~ThreadClaims()
    {
        // The id is cleared first, so no later thread that gets this id back from
        // the system mistakes the slot for its own before it is retired.
        for (auto& claim : claims) {
            claim->threadId.store(0, std::memory_order_release);
            claim->retired.store(true, std::memory_order_release);
        }
    }
};

} // namespace

void holdUntilThreadExit(std::shared_ptr<ProducerClaim> claim)
{
    thread_local ThreadClaims held;
    // Claims whose queue is gone are held by this thread alone; drop them so a
    // worker that serves many short-lived strands does not accumulate them.
    std::erase_if(held.claims, [](const auto& c) { return c.use_count() == 1; });
    held.claims.push_back(std::move(claim));
}

} // namespace vc::detail
