/* A front end that ends with a plain exit(0) while the engine's workers still
 * run its requests: sixteen transceivers on four radios, started and stopped,
 * their gain stages and filters set over and over with the sound devices up,
 * and no release, no echo awaited before the exit. The process must end with
 * status 0, never on a signal and never hanging in the exit. */
#define _POSIX_C_SOURCE 199309L /* nanosleep */

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "velkocore.h"

enum { radioCount = 4, vtrxPerRadio = 4, vtrxCount = radioCount * vtrxPerRadio, rounds = 200 };

/* Held until the exit, as a front end that never releases them holds them. */
static objectHandle* wireless;
static objectHandle* radios[radioCount];
static objectHandle* vtrxs[vtrxCount];
static int reported;

static void onVtrxAdded(objectHandle* vtrx, int64_t frequency, int32_t sampleRate, int32_t ownerId)
{
    (void)frequency;
    (void)sampleRate;
    (void)ownerId;
    if (reported < vtrxCount) vtrxs[reported++] = vtrx;
}

static void pump(void)
{
    getUpdates();
    getRenderUpdates();
}

/* Receive bands the engine keeps designed, and two it designs when asked. */
static const int32_t bands[][2] = {{-3000, 3000}, {150, 3000}, {-3000, -150}, {300, 3000}, {-250, 250},
                                   {200, 2500},   {-2900, -250}, {100, 5000},  {210, 2710}, {-2710, -210}};

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s LOG SETTINGS_FOLDER\n", argv[0]);
        return 2;
    }
    init(argv[1], 1);

    wireless = Wireless_create();
    Wireless_Init(wireless, argv[2]);

    for (int r = 0; r < radioCount; ++r) {
        radios[r] = Radio_create();
        Radio_bindvtrxAdded(radios[r], onVtrxAdded);
        for (int k = 0; k < vtrxPerRadio; ++k) Radio_addVtrx(radios[r], 7000000 + 1000000 * r + 10000 * k, 0, k);
    }
    /* The transceivers' handles arrive as notices. */
    for (int i = 0; i < 5000 && reported < vtrxCount; ++i) {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, NULL);
        pump();
    }
    if (reported < vtrxCount) {
        fprintf(stderr, "only %d of %d transceivers reported\n", reported, vtrxCount);
        return 3;
    }

    for (int r = 0; r < radioCount; ++r) Radio_start(radios[r]);
    for (int v = 0; v < vtrxCount; ++v) vtrx_start(vtrxs[v]);

    for (int round = 0; round < rounds; ++round) {
        for (int v = 0; v < vtrxCount; ++v) {
            objectHandle* stage = agc_create();
            agc_setManualGain(stage, 10.0 + round % 20);
            agc_setEnabled(stage, round % 2);
            agc_setAttack(stage, 2.0f);
            agc_setDecay(stage, 200.0f);
            vtrx_setrxagc(vtrxs[v], stage);
            agc_release(stage);

            const int32_t* band = bands[(round + v) % (sizeof bands / sizeof bands[0])];
            vtrx_setRxFilter(vtrxs[v], band[0], band[1]);
            vtrx_setTxFilter(vtrxs[v], 100, 2900);
            vtrx_setvfo(vtrxs[v], 14000000 + 100 * round + v);
            vtrx_setmuted(vtrxs[v], round % 3 == 0);
            vtrx_setaudioOutput(vtrxs[v], round % 2);
        }
        if (round % 50 == 25)
            for (int r = 0; r < radioCount; ++r) {
                Radio_stop(radios[r]);
                Radio_start(radios[r]);
            }
        asyncObject_Ping(wireless, round);
        pump();
    }
    for (int r = 0; r < radioCount; ++r) Radio_stop(radios[r]);

    /* Nothing released, nothing awaited. */
    exit(0);
}
