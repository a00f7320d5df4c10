/* A minimal front end: brings the engine up, pings an object and waits for the echo. */
#include <stdio.h>
#include <time.h>

#include "velkocore.h"

static int echoed = -1;
static void onEcho(int32_t value) { echoed = value; }

int main(int argc, char** argv)
{
    const char* logPath = argc > 1 ? argv[1] : "velkocore.log";
    init(logPath, 1);

    objectHandle* object = asyncObject_create();
    asyncObject_bindEcho(object, onEcho);
    asyncObject_Ping(object, 42);

    for (int i = 0; i < 2000 && echoed < 0; ++i) {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, NULL);
        getUpdates();
    }
    asyncObject_release(object);

    if (echoed != 42) {
        fprintf(stderr, "no echo from the engine\n");
        return 1;
    }
    printf("echo %d\nlog %s\n", echoed, logPath);
    return 0;
}
