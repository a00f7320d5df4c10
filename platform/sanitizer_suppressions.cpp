// What the sanitizers cannot see, for every binary of the engine. The runtimes
// take one list each per process, so every suppression of the engine lives here.
//
// ThreadSanitizer: Boost.Lockfree's stack reads the link of a node that another
// thread may be recycling at the same moment; the tagged compare-exchange that
// follows discards such a read, so the race is benign by design.
//
// ThreadSanitizer: moodycamel's queues (the pool's job queue) order their slots
// with standalone memory fences, which the race detector does not model; it then
// reports the fenced plain accesses inside the queue as races.
//
// The leak checker lists only codec2: memory the engine keeps until the process
// ends is reachable from a global (the sample pool keeps its free blocks where
// the checker can follow them in that build), so everything else it reports is
// a leak. codec2 1.0.5's freedv_close leaves parts of the 2400A, 2400B and 800XA
// modems behind (fmfsk_create, freedv_2400a_open, fvhff_create_deframer), the
// library's own loss on every close, which the engine cannot free for it.
#include "platform/sanitizers.h"

#if defined(VC_THREAD_SANITIZER)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "race:boost::lockfree::\n"
           "race:moodycamel::\n";
}
#endif

#if defined(VC_ADDRESS_SANITIZER)
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libcodec2.so\n";
}
#endif
