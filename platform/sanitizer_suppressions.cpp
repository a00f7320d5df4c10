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
// LeakSanitizer: free blocks and their list nodes are kept on purpose until the
// process ends, reachable only through tagged pointers whose upper bits hold a
// counter, so the leak checker takes them for lost.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VC_THREAD_SANITIZER
#endif
#if __has_feature(address_sanitizer)
#define VC_ADDRESS_SANITIZER
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VC_THREAD_SANITIZER
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VC_ADDRESS_SANITIZER
#endif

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
    return "leak:boost::lockfree::\nleak:vc::pooledAllocate\n";
}
#endif
