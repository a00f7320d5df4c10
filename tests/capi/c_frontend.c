/* A front end written in C against the generated header: init, create, bind,
 * set, Ping, getUpdates, release. A set is never echoed, the Echo answers the
 * Ping after the sets ran, and the last release brings Deleted(1). */
/* nanosleep */
#define _POSIX_C_SOURCE 199309L

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "velkocore.h"

/* The program acts as a small front end: its callbacks only record what they receive, and main
   checks those records after pumping updates. The Ping's token serves as a marker, because once it
   comes back the earlier sets on that item have run and any notice they caused would have been
   counted. The exit code is 0 when all checks hold and 1 at the first that fails. */
static int echoed = -1;
static int deleted = 0;
static int valueNotices = 0;
static int labelNotices = 0;
static int pointNotices = 0;

static void onEcho(int32_t value) { echoed = value; }
static void onDeleted(int32_t value) { deleted += value; }
static void onValue(int32_t value) { (void)value; ++valueNotices; }
static void onLabel(const char* text) { (void)text; ++labelNotices; }
static void onPoint(double value) { (void)value; ++pointNotices; }

/* Polls up to 5000 times with a 1 ms pause, so it gives up after roughly five seconds. Since
   echoed starts at -1, a token of 7 cannot match before its Echo arrives. */
static int pumpUntilEcho(int token)
{
    for (int i = 0; i < 5000 && echoed != token; ++i) {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, NULL);
        getUpdates();
        getRenderUpdates();
    }
    return echoed == token;
}

/* A failure returns 1 from the enclosing function, so use this only where that means failure, as
   in main. */
#define CHECK(condition)                                                  \
    do {                                                                  \
        if (!(condition)) {                                               \
            fprintf(stderr, "%s:%d: %s failed\n", __FILE__, __LINE__, #condition); \
            return 1;                                                     \
        }                                                                 \
    } while (0)

int main(int argc, char** argv)
{
    init(argc > 1 ? argv[1] : "vc-c-frontend.log", 1);

    objectHandle* item = ValueLabelItem_create();
    objectHandle* point = calibLine_create();
    CHECK(item != NULL && point != NULL);
    asyncObject_bindEcho(item, onEcho);
    asyncObject_bindDeleted(item, onDeleted);
    ValueLabelItem_bindValue(item, onValue);
    ValueLabelItem_bindLabel(item, onLabel);
    calibLine_bindinp(point, onPoint);

    char label[16];
    strcpy(label, "48 kHz");
    ValueLabelItem_setValue(item, 48000);
    ValueLabelItem_setLabel(item, label);
    /* Wiping the buffer at once is allowed because the set copies the text during the call. */
    memset(label, 0, sizeof label);
    calibLine_setinp(point, 1.5);
    asyncObject_Ping(item, 7);
    asyncObject_Ping(point, 8); /* a Ping on a handle without Echo calls nothing */

    CHECK(pumpUntilEcho(7));
    CHECK(valueNotices == 0 && labelNotices == 0 && pointNotices == 0);

    CHECK(deleted == 0);
    ValueLabelItem_release(item);
    asyncObject_release(point);
    /* Deleted comes through getUpdates, so the loop must keep pumping after the release. */
    for (int i = 0; i < 5000 && deleted == 0; ++i) {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, NULL);
        getUpdates();
    }
    /* Only item has a Deleted callback, so releasing point adds nothing to the sum. */
    CHECK(deleted == 1);

    CHECK(crc12(NULL, 0) == 0 && crc12_check(NULL, 0));
    printf("c front end: echo %d, deleted %d\n", echoed, deleted);
    return 0;
}
