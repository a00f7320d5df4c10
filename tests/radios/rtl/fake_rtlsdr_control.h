/* The control block of the fake librtlsdr.so.0: the dongles it reports, how its
 * read behaves, and the journal of what the engine called. Tests reach it with
 * dlsym(fake_rtlsdr_control) on the library the engine loaded by name. */
#ifndef FAKE_RTLSDR_CONTROL_H
#define FAKE_RTLSDR_CONTROL_H

#include <pthread.h>
#include <stdint.h>

#define FAKE_RTL_DONGLES 4
#define FAKE_RTL_JOURNAL 8192
#define FAKE_RTL_LINE 64

struct fake_rtl_dongle {
    char serial[32];
    int readable; /* 0: its USB strings cannot be read (held by another program) */
    int tuner;    /* librtlsdr's tuner type: 1 E4000, 5 R820T */
    int gains[64];
    int gainCount;
    /* state */
    int open;
    int reading;
    int cancel;
    uint32_t rate;
    uint32_t frequency;
    uint64_t buffersSent;
};

struct fake_rtl_control {
    pthread_mutex_t lock;
    int dongleCount;
    struct fake_rtl_dongle dongles[FAKE_RTL_DONGLES];
    /* Buffers follow one another as the dongle's rate paces them (else at once). */
    int paced;
    /* rtlsdr_read_async takes this long before its read is under way; a
     * cancel in that time is refused and lost, as the library's is. */
    long readStartDelayUs;
    /* The read ends by itself (a lost dongle) after this many buffers; -1 never. */
    int64_t loseAfter;
    /* Each buffer repeats these bytes when patternLength > 0, else a tone of
     * toneAmplitude codes at toneCycles per sample: I = 128 + a cos, Q = 128 + a sin. */
    unsigned char pattern[256];
    int patternLength;
    double toneAmplitude;
    double toneCycles;
    /* Calls on a handle after its close, or a close while its read runs. */
    int misuse;
    int journalCount;
    char journal[FAKE_RTL_JOURNAL][FAKE_RTL_LINE];
};

typedef struct fake_rtl_control* (*fake_rtl_control_fn)(void);
typedef void (*fake_rtl_reset_fn)(void);
#define FAKE_RTL_CONTROL_NAME "fake_rtlsdr_control"
#define FAKE_RTL_RESET_NAME "fake_rtlsdr_reset"

#endif
