/* velkocore: the C interface of the engine.
 *
 * Every function is plain C. Objects are named by opaque handles that the
 * create functions and notices hand out and the release functions free.
 * Callbacks run on the thread that calls getUpdates() or getRenderUpdates().
 * Handles are pointers (64-bit on this platform). */
#ifndef VELKOCORE_H
#define VELKOCORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct objectHandle objectHandle;
typedef void (*vc_intCallback)(int32_t value);

/* Call once before anything else. level 1 logs progress and errors, any other value errors only. */
void init(const char* logPath, int32_t level);

/* Run every waiting notice on the calling thread. */
void getUpdates(void);
void getRenderUpdates(void);

objectHandle* asyncObject_create(void);
void asyncObject_release(objectHandle* handle);
void asyncObject_Ping(objectHandle* handle, int32_t value);
void asyncObject_bindDeleted(objectHandle* handle, vc_intCallback callback);
void asyncObject_bindEcho(objectHandle* handle, vc_intCallback callback);

#ifdef __cplusplus
}
#endif

#endif
